// Runs once before the browser tests: checks the built page is there and
// bundles the fake shell into one classic script that each page gets as its
// init script.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build, type Rollup } from "vite";
import type { TestProject } from "vitest/node";
import { distDir } from "./paths";

declare module "vitest" {
  export interface ProvidedContext {
    fakeShellScript: string;
  }
}

const root = fileURLToPath(new URL("..", import.meta.url));

export default async function setup(project: TestProject) {
  if (!existsSync(join(distDir(), "index.html"))) {
    throw new Error(`no built page in ${distDir()}: run \`npx vite build\` (or build the quellin_web_dist target) first`);
  }
  const output = (await build({
    root,
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { "@": join(root, "src") } },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(root, "src/fake-shell/browser.ts"), formats: ["iife"], name: "quellinFakeShell" },
    },
  })) as Rollup.RollupOutput[];
  project.provide("fakeShellScript", output[0].output[0].code);
}
