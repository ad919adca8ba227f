import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const src = fileURLToPath(new URL("./src", import.meta.url));

// `npm run dev` has no desktop program around it, so the dev server puts the
// in-memory fake shell into the page before the app's own script runs. The
// production build never sees this plugin.
function fakeShellInDevServer(): Plugin {
  return {
    name: "quellin-fake-shell",
    apply: "serve",
    transformIndexHtml: () => [
      { tag: "script", attrs: { type: "module", src: "/src/fake-shell/dev.ts" }, injectTo: "head" },
    ],
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), fakeShellInDevServer()],
  resolve: { alias: { "@": src } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One page, one script, one stylesheet: the desktop program embeds exactly these.
    assetsInlineLimit: 0,
    modulePreload: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // Generous: a loaded build machine can take seconds to render the first App.
    testTimeout: 30_000,
  },
});
