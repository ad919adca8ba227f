// Runs once before the browser tests: checks the built page is there and
// bundles the fake shell into one classic script that each page gets as its
// init script.
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { bundleFakeShell } from "./pageHost";
import { distDir } from "./paths";

declare module "vitest" {
  export interface ProvidedContext {
    fakeShellScript: string;
  }
}

export default async function setup(project: TestProject) {
  if (!existsSync(join(distDir(), "index.html"))) {
    throw new Error(`no built page in ${distDir()}: run \`npx vite build\` (or build the quellin_web_dist target) first`);
  }
  project.provide("fakeShellScript", await bundleFakeShell());
}
