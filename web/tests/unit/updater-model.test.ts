import { describe, expect, it } from 'vitest';
import { toView } from '../../src/updater/updater-model';

describe('updater status view', () => {
  it.each([
    [['Installing the new version', 'Swapping in the new version', 60, 'working'],
      { status: 'Installing the new version', detail: 'Swapping in the new version', progress: 60, state: 'working' }],
    [['All done', 'Opening Carrowen', 100, 'done'], { status: 'All done', detail: 'Opening Carrowen', progress: 100, state: 'done' }],
    [["Couldn't update Carrowen", 'Carrowen is still open.', 20, 'error'],
      { status: "Couldn't update Carrowen", detail: 'Carrowen is still open.', progress: 20, state: 'error' }],
    [['x', 'y', 140.4, 'other'], { status: 'x', detail: 'y', progress: 100, state: 'working' }],
    [['x', null, -3, undefined], { status: 'x', detail: '', progress: 0, state: 'working' }],
    [[3, 'y', Number.NaN, 'done'], { status: 'Getting ready', detail: 'y', progress: 0, state: 'done' }],
    [['x', 'y', '60', 'error'], { status: 'x', detail: 'y', progress: 0, state: 'error' }],
  ])('shows %j sensibly', (args, view) => {
    const [status, detail, progress, state] = args as unknown[];
    expect(toView(status, detail, progress, state)).toEqual(view);
  });
});
