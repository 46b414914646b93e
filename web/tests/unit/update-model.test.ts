import { describe, expect, it } from 'vitest';
import { countdownText, createUpdatePrompts, manualText, readCountdown, readUpdateOffer } from '../../src/update-model';

describe('update offers', () => {
  it.each([
    ['a plain offer', ['1.0.3'], { version: '1.0.3', manual: false, forced: false, website: '' }],
    ['a by-hand offer', ['1.0.3', { manual: true, forced: true, website: 'https://carrowen.example' }],
      { version: '1.0.3', manual: true, forced: true, website: 'https://carrowen.example' }],
    ['an address that is no web address', ['1.0.3', { manual: true, website: 'javascript:alert(1)' }],
      { version: '1.0.3', manual: true, forced: false, website: '' }],
    ['flags that are not booleans', ['1.0.3', { manual: 'yes', forced: 1 }], { version: '1.0.3', manual: false, forced: false, website: '' }],
  ])('reads %s', (_name, args, expected) => {
    expect(readUpdateOffer(...(args as [unknown, unknown]))).toEqual(expected);
  });

  it.each([[undefined], [''], ['  '], [3], [null]])('ignores the version %j', (version) => {
    expect(readUpdateOffer(version)).toBeNull();
  });

  it('asks once at a time and not again about a version put off, but about a newer one', () => {
    const prompts = createUpdatePrompts();
    const offer = readUpdateOffer('1.0.3')!;
    expect(prompts.shouldAsk(offer)).toBe(true);
    prompts.asking('1.0.3');
    expect(prompts.shouldAsk(offer)).toBe(false); // the next check's event while the dialog is open
    prompts.answered('1.0.3', false);
    expect(prompts.shouldAsk(offer)).toBe(false);
    expect(prompts.shouldAsk(readUpdateOffer('1.0.4')!)).toBe(true);
    expect(prompts.shouldAsk(readUpdateOffer('1.0.4', { manual: true })!)).toBe(false);
  });

  it('says where a by-hand version is and counts down in whole seconds', () => {
    expect(manualText(readUpdateOffer('1.0.3', { manual: true, website: 'https://carrowen.example' })!))
      .toBe('Carrowen 1.0.3 is available. Download it from https://carrowen.example.');
    expect(manualText(readUpdateOffer('1.0.3', { manual: true, forced: true })!))
      .toBe('Carrowen 1.0.3 is available. This version is required. Download it from the Carrowen website.');
    expect(readCountdown('1.0.3', 5)).toEqual({ version: '1.0.3', seconds: 5 });
    expect(readCountdown('1.0.3', -1)).toBeNull();
    expect(readCountdown('1.0.3', '5')).toBeNull();
    expect(countdownText('1.0.3', 1)).toContain('in 1 second.');
  });
});
