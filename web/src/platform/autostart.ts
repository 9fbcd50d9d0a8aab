// Launch at login, through the framework's autostart entry.
import { invokeCommand } from '../core/commands';

export async function isAutostartEnabled(): Promise<boolean> {
  const enabled: unknown = await invokeCommand('autostart.isEnabled');
  if (typeof enabled !== 'boolean') throw new Error('The launch-at-login reply is not a truth value.');
  return enabled;
}

export async function enableAutostart(): Promise<void> {
  await invokeCommand('autostart.enable');
}

export async function disableAutostart(): Promise<void> {
  await invokeCommand('autostart.disable');
}
