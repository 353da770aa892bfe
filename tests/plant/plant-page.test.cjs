// The plant page in headless Chromium (driven by playwright-core) against a real mosquitto broker
// that also serves the page over its WebSockets listener. Two monitors are replayed from
// recorded.json by two MQTT clients: the test checks the tiles, that a machine that stops moves
// first and turns red, and that its NG picture appears. When the browser cannot start, the test
// says why and is skipped (exit code 77), never passed.
"use strict";
const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");

const SKIP = 77;
const here = __dirname;
const pageDir = process.env.MM_PLANT_DIR || path.join(here, "..", "..", "plant");
const depsDir = process.env.MM_PLANT_DEPS || path.join(os.tmpdir(), "mm-plant-deps");
const chromiumPath = process.env.MM_CHROMIUM || "/usr/bin/chromium";
const LIMIT_MS = 60000;  // a failure bound for every wait, never a measure

function skip(reason) {
  console.log("SKIPPED: " + reason);
  process.exit(SKIP);
}

function fail(message) {
  console.error("FAILED: " + message);
  process.exitCode = 1;
}

// The test's own npm packages, installed once from the lock file into the build folder.
function dependencies() {
  fs.mkdirSync(depsDir, { recursive: true });
  const lock = fs.readFileSync(path.join(here, "package-lock.json"));
  const stamp = path.join(depsDir, "node_modules", ".lock-copy.json");
  if (!fs.existsSync(stamp) || !fs.readFileSync(stamp).equals(lock)) {
    fs.copyFileSync(path.join(here, "package.json"), path.join(depsDir, "package.json"));
    fs.copyFileSync(path.join(here, "package-lock.json"), path.join(depsDir, "package-lock.json"));
    try {
      execFileSync("npm", ["ci", "--no-audit", "--no-fund", "--ignore-scripts"], { cwd: depsDir, stdio: "pipe" });
    } catch (e) {
      skip("the test's npm packages cannot be installed (npm ci): " + String(e.stderr || e.message).split("\n")[0]);
    }
    fs.writeFileSync(stamp, lock);
  }
  return {
    chromium: require(path.join(depsDir, "node_modules", "playwright-core")).chromium,
    mqtt: require(path.join(depsDir, "node_modules", "mqtt")),
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

async function waitFor(what, check) {
  const until = Date.now() + LIMIT_MS;
  for (;;) {
    if (await check()) return;
    if (Date.now() > until) throw new Error("gave up waiting for " + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function startBroker(dir) {
  const mqttPort = await freePort();
  const wsPort = await freePort();
  const conf = path.join(dir, "mosquitto.conf");
  let text = "listener " + mqttPort + " 127.0.0.1\nallow_anonymous true\n" +
    "listener " + wsPort + " 127.0.0.1\nprotocol websockets\nhttp_dir " + pageDir + "\n";
  if (process.getuid && process.getuid() === 0) text = "user root\n" + text;
  fs.writeFileSync(conf, text);
  const log = fs.openSync(path.join(dir, "broker.log"), "a");
  const broker = spawn("/usr/sbin/mosquitto", ["-c", conf], { stdio: ["ignore", log, log] });
  await waitFor("the broker", () => new Promise((resolve) => {
    const s = net.connect(mqttPort, "127.0.0.1", () => { s.destroy(); resolve(true); });
    s.on("error", () => resolve(false));
  }));
  return { broker, mqttPort, wsPort };
}

function monitor(mqtt, port, name) {
  const client = mqtt.connect("mqtt://127.0.0.1:" + port, { clientId: "replay-" + name, clean: true });
  const publish = (leaf, payload) => new Promise((resolve, reject) => {
    const body = Buffer.isBuffer(payload) ? payload : Buffer.from(typeof payload === "string" ? payload : JSON.stringify(payload));
    client.publish("plant/" + name + "/" + leaf, body, { qos: 1, retain: true }, (e) => (e ? reject(e) : resolve()));
  });
  return new Promise((resolve, reject) => {
    client.once("connect", () => resolve({ client, publish }));
    client.once("error", reject);
  });
}

async function main() {
  if (!fs.existsSync(chromiumPath)) skip("the browser cannot start: " + chromiumPath + " is not installed");
  const { chromium, mqtt } = dependencies();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "plant-page-"));
  const { broker, mqttPort, wsPort } = await startBroker(dir);
  let browser = null;
  const monitors = [];
  try {
    try {
      browser = await chromium.launch({
        executablePath: chromiumPath,
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
      });
    } catch (e) {
      skip("the browser cannot start: " + String(e.message).split("\n")[0]);
    }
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
