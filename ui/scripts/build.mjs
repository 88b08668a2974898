// Builds the whole front-end file set into one folder:
//   node scripts/build.mjs [--out DIR] [--site-url URL]
// (or EF_UI_OUT / EMBERFOLD_SITE_URL in the environment; default out: ui/dist).
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
if (!existsSync(join(uiDir, 'node_modules', 'esbuild'))) {
  console.error(`ui build: ${join(uiDir, 'node_modules')} is missing or incomplete; run "./x setup" (npm ci in ui/) first`);
  process.exit(1);
}
const { build } = await import('./build-impl.mjs');
try {
  await build(process.argv.slice(2));
} catch (err) {
  console.error(`ui build failed: ${err?.stack ?? err}`);
  process.exit(1);
}
