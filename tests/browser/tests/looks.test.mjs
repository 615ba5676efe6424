// Colours that must stay legible: the selected row's progress text, and the
// engine's own control parts, drawn in each look's colour scheme.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob } from '../support/harness.mjs';

const shared = useBrowser();

pageTest(shared, 'a selected row\'s plain progress text takes the row\'s text colour; status colours stay', {
  table: { get_jobs: { value: [makeJob({ status: 'Pending' }), makeJob({ status: 'Paused', progress: 40 }), makeJob({ status: 'Cancelled' })] } },
}, async ({ page }) => {
  for (const look of ['light', 'dark']) {
    await page.evaluate((t) => app.setTheme(t), look);
    const colours = [];
    for (let i = 0; i < 3; i += 1) {
      colours.push(await page.evaluate((n) => {
        app.selectedJobId = app.jobs[n].job_id;
        app.renderJobList();
        const row = document.querySelectorAll('#file-list tr')[n];
        return [getComputedStyle(row).color, getComputedStyle(row.querySelector('.mini-progress-text')).color];
      }, i));
    }
    assert.deepEqual(colours[0], ['rgb(255, 255, 255)', 'rgb(255, 255, 255)'], `${look} Pending`);
    assert.deepEqual(colours[1], ['rgb(255, 255, 255)', 'rgb(255, 255, 255)'], `${look} Paused`);
    assert.equal(colours[2][1], 'rgb(255, 152, 0)', `${look} Cancelled`);
  }
});

pageTest(shared, 'each look declares its colour scheme to the engine', async ({ page }) => {
  const scheme = () => page.evaluate(() => [getComputedStyle(document.body).colorScheme,
    getComputedStyle(document.getElementById('sel-format')).colorScheme,
    getComputedStyle(document.getElementById('set-default-format')).colorScheme]);
  await page.evaluate(() => app.setTheme('dark'));
  assert.deepEqual(await scheme(), ['dark', 'dark', 'dark']);
  await page.evaluate(() => app.setTheme('light'));
  assert.deepEqual(await scheme(), ['light', 'light', 'light']);
});
