// What the updater window shows for one status from the program.
export type UpdaterState = 'working' | 'done' | 'error';

export interface UpdaterView {
  status: string;
  detail: string;
  progress: number; // whole percent, 0 to 100
  state: UpdaterState;
}

export const INITIAL_VIEW: UpdaterView = {
  status: 'Getting ready',
  detail: 'This only takes a moment',
  progress: 0,
  state: 'working',
};

// The program sends texts, a number and a state; anything odd keeps the window sensible
// rather than blank.
export function toView(status: unknown, detail: unknown, progress: unknown, state: unknown): UpdaterView {
  const number = typeof progress === 'number' && Number.isFinite(progress) ? progress : 0;
  return {
    status: typeof status === 'string' ? status : INITIAL_VIEW.status,
    detail: typeof detail === 'string' ? detail : '',
    progress: Math.round(Math.min(100, Math.max(0, number))),
    state: state === 'done' || state === 'error' ? state : 'working',
  };
}
