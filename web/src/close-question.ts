// What the window's own close button asks while a transfer runs. Closing cancels the
// running jobs (the program does that as the window goes), so the page asks first.
import type { Direction } from './bridge';
import { askConfirm } from './screens/confirm';

export interface CloseQuestion {
  title: string;
  message: string;
}

/** The question for the directions that run, or null when nothing runs. */
export function closeQuestion(running: Record<Direction, boolean>): CloseQuestion | null {
  const { upload, download } = running;
  if (!upload && !download) return null;
  const what = upload && download ? 'An upload and a download are' : upload ? 'An upload is' : 'A download is';
  const them = upload && download ? 'them' : 'it';
  return {
    title: 'Close Carrowen?',
    message: `${what} still running. Closing Carrowen cancels ${them}; you can resume ${them} where ${them === 'it' ? 'it' : 'they'} stopped the next time you start Carrowen.`,
  };
}

/** Asks when something runs; true when the window may close. */
export async function mayClose(running: Record<Direction, boolean>): Promise<boolean> {
  const question = closeQuestion(running);
  if (!question) return true;
  return askConfirm(question.title, question.message, 'Close Carrowen', { keepLabel: 'Keep running' });
}
