import { describe, expect, it } from 'vitest';
import { closeQuestion } from '../../src/close-question';

describe('the close question', () => {
  it.each<[boolean, boolean, string | null]>([
    [false, false, null],
    [true, false, 'An upload is still running. Closing Carrowen cancels it; it continues where it stopped when you resume next time.'],
    [false, true, 'A download is still running. Closing Carrowen cancels it; it continues where it stopped when you resume next time.'],
    [true, true, 'An upload and a download are still running. Closing Carrowen cancels them; they continue where they stopped when you resume next time.'],
  ])('upload %s, download %s', (upload, download, message) => {
    const question = closeQuestion({ upload, download });
    expect(question?.message ?? null).toBe(message);
    if (question) expect(question.title).toBe('Close Carrowen?');
  });
});
