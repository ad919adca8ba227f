import { join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));

/** The web project's folder. */
export function webRoot(): string {
  return root;
}

/** The built page under test: QUELLIN_WEB_DIST_DIR (set by CTest) or the project's dist. */
export function distDir(): string {
  return process.env.QUELLIN_WEB_DIST_DIR ?? join(root, "dist");
}

/** Where screen tests leave their screenshots. */
export function screenshotDir(): string {
  return process.env.QUELLIN_WEB_SCREENSHOTS ?? join(root, "test-results", "screenshots");
}
