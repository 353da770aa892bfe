// The plant page in headless Chromium (driven by playwright-core) against a real mosquitto broker
// that also serves the page over its WebSockets listener. Two monitors are replayed from
// recorded.json by two MQTT clients: the test checks the tiles, that a machine that stops moves
// first and turns red, and that its NG picture appears. When the browser cannot start, the test
// says why and is skipped (exit code 77), never passed.
"use strict";
const { here, fs, path, os, chromiumPath, skip, fail, dependencies, waitFor, startBroker, monitor, launch } =
  require("./plant-support.cjs");

async function main() {
  if (!fs.existsSync(chromiumPath)) skip("the browser cannot start: " + chromiumPath + " is not installed");
  const { chromium, mqtt } = dependencies();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "plant-page-"));
  const { broker, mqttPort, wsPort } = await startBroker(dir);
  let browser = null;
  const monitors = [];
  try {
    browser = await launch(chromium);
    const recorded = JSON.parse(fs.readFileSync(path.join(here, "recorded.json"), "utf8"));
    const byName = {};
    for (const name of ["M1", "M2"]) {
      byName[name] = await monitor(mqtt, mqttPort, name);
      monitors.push(byName[name]);
    }
    for (const m of recorded.filter((r) => !r.stop)) await byName[m.machine].publish(m.leaf, m.payload);

    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto("http://127.0.0.1:" + wsPort + "/index.html?prefix=plant");
    const tiles = () => page.$$eval(".tile", (ts) => ts.map((t) => ({
      name: t.dataset.machine, stopped: t.classList.contains("stopped"),
      counts: t.querySelector(".counts").textContent, rate: t.querySelector(".rate").textContent,
      latency: t.querySelector(".latency").textContent, cameras: t.querySelector(".cameras").textContent,
      colour: getComputedStyle(t).backgroundColor,
      picture: (() => { const i = t.querySelector("img"); return !i.hidden && i.complete && i.naturalWidth > 0 ? i.naturalWidth : 0; })(),
    })));
    await waitFor("two tiles with their counters", async () => {
      const t = await tiles();
      return t.length === 2 && t.every((x) => x.counts !== "0 / 0");
    });
    let t = await tiles();
    const expect = (cond, message) => { if (!cond) fail(message + " (tiles: " + JSON.stringify(t) + ")"); };
    expect(t[0].name === "M1" && t[1].name === "M2", "running machines in name order");
    expect(t[0].counts === "975 / 25" && t[0].rate === "2.5 %", "M1's counters and NG rate");
    expect(t[0].latency === "1.5 ms" && t[0].cameras === "2 of 2", "M1's stop latency and cameras");
    expect(!t[0].stopped && !t[1].stopped, "nobody stopped yet");
    const running = t[0].colour;

    // M2 stops with an alarm: its tile moves first and turns red.
    const stop = recorded.find((r) => r.stop);
    const sent = Date.now();
    await byName.M2.publish(stop.leaf, stop.payload);
    await waitFor("the stopped machine first", async () => {
      t = await tiles();
      return t[0].name === "M2" && t[0].stopped;
    });
    const moved = Date.now() - sent;
    t = await tiles();
    expect(t[0].colour === "rgb(198, 40, 40)" && t[0].colour !== running, "the stopped machine is red");
    expect(t[0].counts === "396 / 5", "M2's new counters");
    console.log("M2 moved first and turned red " + moved + " ms after its state was published");

    await byName.M2.publish("ngpicture", fs.readFileSync(path.join(here, "ng-picture.jpg")));
    await waitFor("M2's NG picture", async () => {
      t = await tiles();
      return t[0].name === "M2" && t[0].picture === 160;
    });
    expect(t[1].picture === 0, "M1 has no NG picture");
    expect(errors.length === 0, "no script errors: " + errors.join("; "));
    if (!process.exitCode) console.log("1 passed, 0 failed");
  } finally {
    for (const m of monitors) m.client.end(true);
    if (browser) await browser.close();
    broker.kill("SIGTERM");
  }
}

main().catch((e) => {
  console.error("FAILED: " + (e && e.stack ? e.stack : e));
  process.exit(1);
});
