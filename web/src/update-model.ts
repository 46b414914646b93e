// What the program's update events mean for the page, without the DOM: which offer to
// show, and the texts. The program repeats an optional offer after every check (about
// every 30 seconds); a version the person put off is not asked about again in this run.

export interface UpdateOffer {
  version: string;
  /** This system installs new versions by hand: tell, never offer to install. */
  manual: boolean;
  forced: boolean;
  /** Where to get it by hand ('' when the build has no address). */
  website: string;
}

/** The arguments of onOptionalUpdateAvailable; null when they make no sense. */
export function readUpdateOffer(version: unknown, details?: unknown): UpdateOffer | null {
  if (typeof version !== 'string' || !version.trim()) return null;
  const d = details && typeof details === 'object' ? (details as Record<string, unknown>) : {};
  return {
    version: version.trim(),
    manual: d.manual === true,
    forced: d.forced === true,
    website: typeof d.website === 'string' && /^https?:\/\//.test(d.website) ? d.website : '',
  };
}

/** Whole seconds of a countdown event; null when unusable. */
export function readCountdown(version: unknown, seconds: unknown): { version: string; seconds: number } | null {
  if (typeof version !== 'string' || !version.trim()) return null;
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return null;
  return { version: version.trim(), seconds: Math.round(seconds) };
}

export function offerQuestion(version: string): string {
  return `Carrowen ${version} is ready to install. Carrowen closes while it installs and opens again afterwards.`;
}

export function manualText(offer: UpdateOffer): string {
  const where = offer.website ? ` Download it from ${offer.website}.` : ' Download it from the Carrowen website.';
  return `Carrowen ${offer.version} is available.${offer.forced ? ' This version is required.' : ''}${where}`;
}

export function countdownText(version: string, seconds: number): string {
  const unit = seconds === 1 ? 'second' : 'seconds';
  return `A required update to Carrowen ${version} installs in ${seconds} ${unit}. Carrowen closes and opens again.`;
}

export interface UpdatePrompts {
  /** True when the offer should be asked about now. */
  shouldAsk(offer: UpdateOffer): boolean;
  asking(version: string): void;
  answered(version: string, installNow: boolean): void;
}

export function createUpdatePrompts(): UpdatePrompts {
  let open: string | null = null;
  const putOff = new Set<string>();
  return {
    shouldAsk: (offer) => !offer.manual && open === null && !putOff.has(offer.version),
    asking(version) {
      open = version;
    },
    answered(version, installNow) {
      open = null;
      if (!installNow) putOff.add(version);
    },
  };
}
