// Updates through the framework's updater: `updater.check` answers null when no newer release
// exists, else {"version", ...}; `updater.downloadAndInstall` installs the release that the last
// check found and answers when it is installed. Nothing restarts by itself.
import { invokeCommand, type UpdateInfo } from '../core/commands';
import { isRecord } from '../core/values';

export interface AvailableUpdate extends UpdateInfo {
  downloadAndInstall(): Promise<void>;
}

export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const reply: unknown = await invokeCommand('updater.check');
  if (reply === null || reply === undefined) return null;
  if (!isRecord(reply) || typeof reply.version !== 'string') throw new Error('The update reply is not valid.');
  return {
    ...(reply as unknown as UpdateInfo),
    downloadAndInstall: async () => {
      await invokeCommand('updater.downloadAndInstall');
    },
  };
}
