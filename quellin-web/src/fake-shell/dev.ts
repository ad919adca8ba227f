// `npm run dev` only: the page gets a lived-in fake desktop program. From the
// browser console, `quellinFake` changes it (e.g. quellinFake.serviceDown = true).
import { demoSeed } from "./demo";
import { installFakeShell } from "./install";

installFakeShell(demoSeed());
