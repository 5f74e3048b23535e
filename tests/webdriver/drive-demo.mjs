// Drives the demo application through WebKit's WebDriver with selenium-webdriver, the way
// an application's own end-to-end tests do:
//
//   node drive-demo.mjs VELLORA DEMO_BUNDLE HOME SCREENSHOT.png
//
// Starts WebKitWebDriver on a free loopback port, prints one line per step and exits
// non-zero at the first step that fails.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { Builder, By, until } from 'selenium-webdriver';

const [vellora, bundle, home, screenshotFile] = process.argv.slice(2);

const port = await new Promise((resolve) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port: free } = probe.address();
    probe.close(() => resolve(free));
  });
});
const webDriver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
  stdio: ['ignore', 'inherit', 'inherit'],
});
const driverUrl = `http://127.0.0.1:${port}`;
for (let tries = 0; ; ++tries) {
  try {
    await fetch(`${driverUrl}/status`);
    break;
  } catch (error) {
    if (tries > 100) throw error;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Debian's WebKitWebDriver is built with WebKitGTK 4.1; WebKitGTK 6.0 there has no native
// pointer and key input for it (element click and send keys answer "unsupported
// operation"), so clicks and typing go through the page's own DOM events.
async function click(element) {
  await driver.executeScript('arguments[0].click();', element);
}
async function type(element, text) {
  await driver.executeScript(
    "arguments[0].focus(); arguments[0].value += arguments[1];" +
      "arguments[0].dispatchEvent(new Event('input', { bubbles: true }));",
    element, text);
}

const capabilities = {
  browserName: 'vellora',
  'webkitgtk:browserOptions': {
    binary: vellora,
    args: ['run', bundle, '--automation', '--home', home],
  },
};

const driver = await new Builder().usingServer(driverUrl).withCapabilities(capabilities).build();
try {
  // The page's first echo comes at start-up; the button asks again.
  const echo = await driver.wait(until.elementLocated(By.id('echo')), 30000);
  await driver.wait(until.elementTextMatches(echo, /^native answered/), 30000);
  await driver.executeScript("document.getElementById('echo').textContent = 'cleared';");
  await click(await driver.findElement(By.id('again')));
  await driver.wait(until.elementTextMatches(echo, /^native answered/), 30000);
  console.log('echo after the click: ' + (await echo.getText()));

  const input = await driver.findElement(By.id('typed'));
  await type(input, 'typed by webdriver');
  const typed = await input.getProperty('value');
  if (typed !== 'typed by webdriver') throw new Error('typed: ' + typed);
  console.log('typed: ' + typed);

  const title = await driver.executeScript('return document.title + " / " + typeof vellora.exec');
  if (title !== 'Vellora Demo / function') throw new Error('script: ' + title);
  console.log('script: ' + title);

  const png = Buffer.from(await driver.takeScreenshot(), 'base64');
  writeFileSync(screenshotFile, png);
  if (png.subarray(1, 4).toString() !== 'PNG') throw new Error('the screenshot is no PNG');
  console.log('screenshot: ' + png.length + ' bytes');
} catch (error) {
  console.error('failed: ' + error.name + ': ' + error.message);
  process.exitCode = 1;
} finally {
  await driver.quit().catch(() => {});
  webDriver.kill();
}
