import { runtime } from '../bridge';

/** The platform name in lower case ("windows", "linux"); asks the shell every time. */
export async function getOsType(): Promise<string> {
  return (await runtime.Environment()).platform;
}
