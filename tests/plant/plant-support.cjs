// Shared pieces of the plant page's browser test and load run: the npm packages from the lock
// file, free ports, a mosquitto broker that serves the page, replayed monitors and the browser.
"use strict";
const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");

const here = __dirname;
const SKIP = 77;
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


async function launch(chromium) {
  try {
    return await chromium.launch({
      executablePath: chromiumPath,
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync"],
    });
  } catch (e) {
    skip("the browser cannot start: " + String(e.message).split("\n")[0]);
  }
  return null;
}

module.exports = { here, fs, path, os, chromiumPath, skip, fail, dependencies, freePort, waitFor, startBroker, monitor, launch };
