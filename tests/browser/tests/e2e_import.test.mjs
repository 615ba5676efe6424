// End to end over the real back end: movies added through the open dialog,
// a folder, a drop and web addresses served by a loopback HTTP server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { useEndToEnd, backendTest, until, rowTexts } from '../support/backend.mjs';

const shared = useEndToEnd();

// The test's web server: the blue movie, a 404 and bytes that are no movie.
async function startWebServer(movie) {
  const server = http.createServer((req, res) => {
    if (req.url === '/films/net%20movie.swf') {
      res.writeHead(200, { 'Content-Type': 'application/x-shockwave-flash' });
      res.end(movie);
    } else if (req.url === '/junk.swf') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(Buffer.from('<html>not a movie at all, only text</html>'));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

const names = async (page) => (await rowTexts(page)).map((cells) => cells[0]);
const rowCount = (page, n) => until(page, (count) => document.querySelectorAll('#file-list tr').length === count, n);

backendTest(shared, 'Add Files: two movies from the dialog are ticked, the first selected and drawn in its colours', async ({ page, backend }) => {
  await backend.dialogAnswers([[shared.movie('blue.swf'), shared.movie('orange.swf')]]);
  await page.click('#btn-add-files');
  await rowCount(page, 2);
  assert.deepEqual(await names(page), ['blue.swf', 'orange.swf']);
  await until(page, () => app.lastPreviewFrame !== null);
  assert.deepEqual(await page.$$eval('#file-list tr input[type=checkbox]', (boxes) => boxes.map((b) => b.checked)), [true, true]);
  assert.deepEqual(await page.$$eval('#file-list tr', (rows) => rows.map((r) => r.classList.contains('selected'))), [true, false]);
  // The blue stage (0x2040c0) in a corner, the red square (0xe02020) at the
  // left edge half-way down, as the back end drew them.
  const pixel = (fx, fy) => page.evaluate(([x, y]) => {
    const canvas = document.getElementById('preview-canvas');
    const px = Math.floor(canvas.width * x);
    const py = Math.floor(canvas.height * y);
    return Array.from(canvas.getContext('2d').getImageData(px, py, 1, 1).data);
  }, [fx, fy]);
  assert.deepEqual(await pixel(0.9, 0.1), [0x20, 0x40, 0xc0, 255]);
  assert.deepEqual(await pixel(0.05, 0.5), [0xe0, 0x20, 0x20, 255]);
  assert.deepEqual(await page.evaluate(() => [app.previewInfo.width, app.previewInfo.height]), [320, 240]);
});

backendTest(shared, 'Add Folder: the folder\'s movies are listed, other files are not', async ({ page, backend }) => {
  const folder = path.join(backend.home, 'flash films $1 "x"');
  fs.mkdirSync(folder);
  fs.copyFileSync(shared.movie('blue.swf'), path.join(folder, 'one.swf'));
  fs.copyFileSync(shared.movie('orange.swf'), path.join(folder, '两.swf'));
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not a movie');
  await backend.dialogAnswers([folder]);
  await page.evaluate(() => app.addFolder());
  await rowCount(page, 2);
  assert.deepEqual((await names(page)).sort(), ['one.swf', '两.swf'].sort());
  assert.equal((await page.$$('#file-list tr.selected')).length, 1);
});

backendTest(shared, 'a drop adds its movies and leaves out other files', async ({ page, backend }) => {
  // Window events reach the page through its event stream.
  for (let i = 0; i < 600 && (await backend.state()).event_streams === 0; i += 1) await new Promise((r) => setTimeout(r, 50));
  await backend.emit('drop', { paths: [shared.movie('orange.swf'), path.join(backend.home, 'readme.txt')] });
  await rowCount(page, 1);
  assert.deepEqual(await names(page), ['orange.swf']);
});

backendTest(shared, 'Add from URL: a movie from the web server is listed; a 404, bytes that are no movie and ftp:// show the back end\'s text', async ({ page, backend }) => {
  const web = await startWebServer(fs.readFileSync(shared.movie('blue.swf')));
  try {
    await importAll(web);
  } finally {
    await web.close();
  }
  async function importAll(web) {
    const importUrl = async (url) => {
      await page.evaluate(() => app.addFromUrl());
      await page.fill('#inp-swf-url', url);
      await page.click('#btn-url-import');
    };
    await importUrl(`${web.base}/films/net%20movie.swf`);
    await rowCount(page, 1);
    assert.equal(await page.isVisible('#modal-url'), false);
    // Saved under a random prefix and the address's last part made safe.
    assert.match((await names(page))[0], /^[0-9a-f]{8}_net_20movie\.swf$/);
    assert.equal((await rowTexts(page))[0][2], '320x240');

    for (const url of [`${web.base}/gone.swf`, `${web.base}/junk.swf`, 'ftp://127.0.0.1/x.swf']) {
      // What the back end answers to this address, asked directly.
      const expected = await backend.call('add_swf_from_url', { url }).then(() => null, (err) => err.message);
      assert.ok(expected, `the back end refuses ${url}`);
      await importUrl(url);
      await until(page, () => document.getElementById('btn-url-import').disabled === false
        && document.getElementById('url-status').textContent.startsWith('Failed to add from URL: '));
      assert.equal(await page.textContent('#url-status'), 'Failed to add from URL: ' + expected);
      assert.equal(await page.isVisible('#modal-url'), true);
      await page.click('#modal-url [data-on="click:closeModal(\'modal-url\')"] >> nth=0');
    }
    assert.equal((await page.$$('#file-list tr')).length, 1);
  }
});
