// The application's version, as the framework reports it.
import { invokeCommand } from '../core/commands';

export async function getAppVersion(): Promise<string> {
  const version: unknown = await invokeCommand('app.version');
  if (typeof version !== 'string') throw new Error('The version reply is not a text.');
  return version;
}
