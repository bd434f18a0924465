import { defineConfig } from "@playwright/test";
import path from "node:path";

// The browser is the system's chromium (or $QW_CHROMIUM); none is downloaded.
const build = process.env.QWFX_BUILD ?? path.resolve(__dirname, "../../build");
export default defineConfig({
  testDir: __dirname,
  testMatch: /.*\.test\.ts$/,
  timeout: 120_000,
  expect: { timeout: 20_000 },
  fullyParallel: false,
  workers: 2,
  retries: 0,
  reporter: [["list"]],
  outputDir: path.join(build, "e2e-results"),
  use: {
    launchOptions: { executablePath: process.env.QW_CHROMIUM ?? "/usr/bin/chromium" },
    viewport: { width: 1280, height: 720 },
    actionTimeout: 20_000,
  },
});
