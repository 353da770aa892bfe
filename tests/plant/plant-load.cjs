// Load run of the plant page (not a test): N replayed monitors (default 50) each publish a result
// and a changed retained state once a second for S seconds (default 60) to a real broker; the page
// runs in headless Chromium. Every 500 ms the run reads the counters the tiles show and prints how
// many cycles the page was behind the monitors at worst, the share of samples fully up to date, and
// how long the page took to show the last cycle of every monitor after publishing stopped.
//   node tests/plant/plant-load.cjs [MONITORS] [SECONDS]
"use strict";
const { fs, path, os, chromiumPath, skip, dependencies, waitFor, startBroker, monitor, launch } =
  require("./plant-support.cjs");

async function main() {
  const count = Number(process.argv[2] || 50);
  const seconds = Number(process.argv[3] || 60);
  if (!fs.existsSync(chromiumPath)) skip(chromiumPath + " is not installed");
  const { chromium, mqtt } = dependencies();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "plant-load-"));
  const { broker, mqttPort, wsPort } = await startBroker(dir);
  const browser = await launch(chromium);
  const monitors = [];
  const cycles = {};
  try {
    for (let i = 1; i <= count; ++i) {
      const name = "M" + String(i).padStart(2, "0");
      monitors.push(Object.assign(await monitor(mqtt, mqttPort, name), { name }));
      cycles[name] = 0;
    }
    const page = await browser.newPage();
    await page.goto("http://127.0.0.1:" + wsPort + "/index.html?prefix=plant");
    const state = (name, n) => ({
      schema: 1, machine: name, time: new Date().toISOString(), run: "running", alarm: n % 97 === 96,
      stopped: n % 97 === 96, cameraCount: 4, camerasConnected: 4, total: 4 * n, ng: Math.floor(n / 10),
      cameras: [], cycleTimeMs: 1000,
      stopLatency: { handed: { count: n, medianUs: 300, p99Us: 900, maxUs: 1500 }, echo: { count: n, medianUs: 5000, p99Us: 9000, maxUs: 12000 }, echoMissing: 0 },
    });
    const shown = () => page.$$eval(".tile", (ts) => ts.map((t) => [t.dataset.machine, t.querySelector(".counts").textContent]));
    const totalOf = (text) => text.split(" / ").reduce((a, b) => a + Number(b), 0);
    let worst = 0, samples = 0, upToDate = 0;
    const start = Date.now();
    const timers = monitors.map((m, i) => setTimeout(function tick() {
      if (Date.now() - start > seconds * 1000) return;
      const n = ++cycles[m.name];
      m.client.publish("plant/" + m.name + "/result", JSON.stringify({ schema: 1, machine: m.name, camera: 1, detection: 1, verdict: "OK", regions: [] }), { qos: 1 });
      m.publish("state", state(m.name, n));
      m.timer = setTimeout(tick, 1000);
    }, (1000 * i) / count));
    while (Date.now() - start < seconds * 1000) {
      await new Promise((r) => setTimeout(r, 500));
      const tiles = await shown();
      let behind = 0;
      for (const [name, text] of tiles) behind = Math.max(behind, cycles[name] - totalOf(text) / 4);
      behind = Math.max(behind, ...Object.keys(cycles).filter((n) => !tiles.some((t) => t[0] === n)).map((n) => cycles[n]));
      worst = Math.max(worst, behind);
      samples += 1;
      if (behind <= 1) upToDate += 1;
    }
    const stopped = Date.now();
    await waitFor("every tile at its last cycle", async () => {
      const tiles = await shown();
      return tiles.length === count && tiles.every(([name, text]) => totalOf(text) / 4 === cycles[name]);
    });
    const sent = Object.values(cycles).reduce((a, b) => a + b, 0);
    console.log(count + " monitors, " + seconds + " s, " + sent + " cycles published (results and states)");
    console.log("page behind the monitors at worst: " + worst + " cycles; samples at most one cycle behind: " +
      upToDate + " of " + samples);
    console.log("last cycle of every monitor shown " + (Date.now() - stopped) + " ms after publishing stopped");
    timers.forEach(clearTimeout);
    monitors.forEach((m) => clearTimeout(m.timer));
  } finally {
    for (const m of monitors) m.client.end(true);
    await browser.close();
    broker.kill("SIGTERM");
  }
}

main().catch((e) => {
  console.error("FAILED: " + (e && e.stack ? e.stack : e));
  process.exit(1);
});
