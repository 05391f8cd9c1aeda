// Opens export pages in headless Chromium and prints how long each takes to show: from the
// start of navigation to the first contentful paint, to the load event, to the first frame
// after load, and to the frame after a jump to the end of the page (how a reader reaches the
// newest messages). Called by page_paint.sh, which makes sure Chromium and the driver exist.
//
//   node page_paint.mjs FILE.html... [--runs N] [--screenshot OUT.png [--full-page]]
import { chromium } from 'playwright-core';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
let runs = 3;
let screenshot = '';
let fullPage = false;
const files = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--runs') runs = Number(args[++i]);
  else if (args[i] === '--screenshot') screenshot = args[++i];
  else if (args[i] === '--full-page') fullPage = true;
  else files.push(args[i]);
}
if (files.length === 0 || !(runs > 0)) {
  console.error('usage: node page_paint.mjs FILE.html... [--runs N] [--screenshot OUT.png [--full-page]]');
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  for (const file of files) {
    const url = pathToFileURL(path.resolve(file)).href;
    for (let run = 1; run <= runs; ++run) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
      const page = await context.newPage();
      await page.goto(url, { waitUntil: 'load', timeout: 120000 });
      const figures = await page.evaluate(async () => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        await frame();
        const shown = performance.now();
        const nav = performance.getEntriesByType('navigation')[0];
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        const before = performance.now();
        window.scrollTo(0, document.documentElement.scrollHeight);
        await frame();
        return {
          fcp: fcp ? fcp.startTime : -1,
          load: nav ? nav.loadEventEnd : -1,
          shown,
          end: performance.now() - before,
          nodes: document.getElementsByTagName('*').length,
        };
      });
      console.log(
        `${path.basename(file)} run ${run}: first paint ${figures.fcp.toFixed(0)} ms, ` +
          `load ${figures.load.toFixed(0)} ms, shown ${figures.shown.toFixed(0)} ms, ` +
          `jump to end ${figures.end.toFixed(0)} ms (${figures.nodes} elements)`);
      if (screenshot && run === runs) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: screenshot, fullPage });
      }
      await context.close();
    }
  }
} finally {
  await browser.close();
}
