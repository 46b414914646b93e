import type { AccountStore } from '../account';
import type { Api } from '../bridge';
import type { BlockStore } from '../block';
import type { ClientLog } from '../client-log';
import type { DriveChanges } from '../drive-changes';
import type { ThemePreference } from '../bridge';

export interface ScreenContext {
  api: Api;
  log: ClientLog;
  account: AccountStore;
  block: BlockStore;
  /** Changes this page made to Drive, for the listings that show it. */
  driveChanges: DriveChanges;
  setTheme(preference: ThemePreference): void;
}

export interface Screen {
  id: string;
  title: string;
  icon: string;
  el: HTMLElement;
  /** Called each time the screen is shown, to fetch fresh data. */
  load(): Promise<void>;
}
