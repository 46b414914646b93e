import { describe, expect, it } from 'vitest';
import { closeQuestion } from '../../src/close-question';

describe('the close question', () => {
  it.each<[boolean, boolean, string | null]>([
    [false, false, null],
    [true, false, 'An upload is still running. Closing Carrowen cancels it; you can resume it where it stopped the next time you start Carrowen.'],
    [false, true, 'A download is still running. Closing Carrowen cancels it; you can resume it where it stopped the next time you start Carrowen.'],
    [true, true, 'An upload and a download are still running. Closing Carrowen cancels them; you can resume them where they stopped the next time you start Carrowen.'],
  ])('upload %s, download %s', (upload, download, message) => {
    const question = closeQuestion({ upload, download });
    expect(question?.message ?? null).toBe(message);
    if (question) expect(question.title).toBe('Close Carrowen?');
  });
});
