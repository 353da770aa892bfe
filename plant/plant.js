// The plant page: every mold monitor publishing under one topic prefix, one tile per machine,
// stopped machines first. Connects to the broker over MQTT on WebSockets.
//
// Query parameters: broker (default: the WebSockets listener that serves this page, ws:// or
// wss:// as the page), prefix (default "moldmonitor"), user and password (when the broker wants a
// login).
(function () {
  "use strict";
  const params = new URLSearchParams(window.location.search);
  const secure = window.location.protocol === "https:";
  const broker = params.get("broker") ||
    (secure ? "wss://" : "ws://") + (window.location.host || "localhost:9001") + "/mqtt";
  const prefix = params.get("prefix") || "moldmonitor";

  const machines = new Map();  // name -> {state, online, picture, result, tile}
  const tiles = document.getElementById("tiles");
  const connection = document.getElementById("connection");
  const summary = document.getElementById("summary");
  let renderPending = false;

  function machine(name) {
    let m = machines.get(name);
    if (!m) {
      m = { name: name, state: null, online: null, picture: null, result: null, tile: null };
      machines.set(name, m);
    }
    return m;
  }

  function stopped(m) {
    return m.online === false || (m.state !== null && m.state.stopped === true);
  }

  function text(el, value) {
    if (el.textContent !== value) el.textContent = value;
  }

  function makeTile(m) {
    const tile = document.createElement("section");
    tile.className = "tile";
    tile.dataset.machine = m.name;
    const h = document.createElement("h2");
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = m.name;  // text only: a machine name is never markup
    const run = document.createElement("span");
    run.className = "run";
    h.append(name, run);
    const dl = document.createElement("dl");
    const fields = {};
    for (const [key, label] of [["counts", "OK / NG"], ["rate", "NG rate"], ["cycle", "cycle"],
                                ["latency", "stop latency p99"], ["cameras", "cameras"], ["last", "last NG"]]) {
      const dt = document.createElement("dt");
      dt.textContent = label;
      const dd = document.createElement("dd");
      dd.className = key;
      fields[key] = dd;
      dl.append(dt, dd);
    }
    const img = document.createElement("img");
    img.alt = "last NG picture of " + m.name;
    img.hidden = true;
    tile.append(h, dl, img);
    m.tile = { root: tile, run: run, fields: fields, img: img };
  }

  function fill(m) {
    if (!m.tile) makeTile(m);
    const t = m.tile;
    const s = m.state || {};
    const isStopped = stopped(m);
    t.root.classList.toggle("stopped", isStopped && m.online !== false);
    t.root.classList.toggle("offline", m.online === false);
    t.root.dataset.stopped = isStopped ? "1" : "0";
    let run = s.run || "—";
    if (m.online === false) run = "offline";
    else if (s.alarm) run = "alarm";
    text(t.run, run);
    const total = Number(s.total || 0), ng = Number(s.ng || 0);
    text(t.fields.counts, (total - ng) + " / " + ng);
    text(t.fields.rate, total > 0 ? (100 * ng / total).toFixed(1) + " %" : "—");
    text(t.fields.cycle, s.cycleTimeMs ? (s.cycleTimeMs / 1000).toFixed(1) + " s" : "—");
    const lat = s.stopLatency && s.stopLatency.handed;
    text(t.fields.latency, lat && lat.count > 0 ? (lat.p99Us / 1000).toFixed(1) + " ms" : "—");
    text(t.fields.cameras, s.cameraCount !== undefined ? s.camerasConnected + " of " + s.cameraCount : "—");
    text(t.fields.last, s.lastNg ? "camera " + s.lastNg.camera + ", detection " + s.lastNg.detection : "—");
    if (m.picture && t.img.src !== m.picture) {
      t.img.src = m.picture;
      t.img.hidden = false;
    }
  }

  function render() {
    renderPending = false;
    const list = Array.from(machines.values());
    list.sort(function (a, b) {
      const sa = stopped(a) ? 0 : 1, sb = stopped(b) ? 0 : 1;
      return sa !== sb ? sa - sb : a.name.localeCompare(b.name);
    });
    let nStopped = 0;
    list.forEach(function (m, i) {
      fill(m);
      if (stopped(m)) nStopped++;
      if (tiles.children[i] !== m.tile.root) tiles.insertBefore(m.tile.root, tiles.children[i] || null);
    });
    text(summary, list.length + " machines, " + nStopped + " stopped");
  }

  function later() {
    if (renderPending) return;
    renderPending = true;
    window.requestAnimationFrame(render);
  }

  const options = { reconnectPeriod: 2000, connectTimeout: 10000, clean: true };
  if (params.get("user")) {
    options.username = params.get("user");
    options.password = params.get("password") || "";
  }
  const client = window.mqtt.connect(broker, options);
  client.on("connect", function () {
    connection.textContent = "connected";
    connection.className = "connection up";
    client.subscribe([prefix + "/+/state", prefix + "/+/online", prefix + "/+/ngpicture"], { qos: 1 });
  });
  client.on("close", function () {
    connection.textContent = "no connection to " + broker;
    connection.className = "connection down";
  });
  client.on("message", function (topic, payload) {
    if (!topic.startsWith(prefix + "/")) return;
    const levels = topic.slice(prefix.length + 1).split("/");
    if (levels.length !== 2) return;
    const m = machine(levels[0]);
    if (levels[1] === "state") {
      try {
        m.state = JSON.parse(new TextDecoder().decode(payload));
      } catch (e) {
        return;  // not ours: ignored
      }
    } else if (levels[1] === "online") {
      m.online = new TextDecoder().decode(payload) === "1";
    } else if (levels[1] === "ngpicture") {
      if (m.picture) URL.revokeObjectURL(m.picture);
      m.picture = payload.length > 0 ? URL.createObjectURL(new Blob([payload], { type: "image/jpeg" })) : null;
    }
    later();
  });
})();
