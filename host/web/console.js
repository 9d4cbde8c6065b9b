// The CAN bus console's page: the item table and one item's panel, kept current by the
// server's event stream (items, firmware, prompt). Text from the plug-in is only ever put into
// the page as text.
"use strict";

const $ = (id) => document.getElementById(id);

const state = {
  items: [],
  selected: null,      // the chosen item's name
  properties: null,    // its properties as the server sent them
  firmware: null,      // the console's firmware update
  maxUpload: 0,
  busy: false,
};

async function api(method, path, body, contentType) {
  const options = { method, headers: {}, credentials: "same-origin" };
  if (body !== undefined) {
    options.body = body;
    options.headers["Content-Type"] = contentType || "application/json";
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return { ok: false, status: 0, data: { message: "the console does not answer" } };
  }
  let data = null;
  try {
    data = await response.json();
  } catch (e) {
    data = { message: "the console answered " + response.status };
  }
  if (response.status === 401) {
    showTokenForm();
  }
  return { ok: response.ok, status: response.status, data };
}

function itemPath(name, action) {
  return "/api/items/" + encodeURIComponent(name) + (action ? "/" + action : "");
}

function notice(text, ok) {
  $("notice-text").textContent = text;
  $("notice").classList.toggle("ok", !!ok);
  $("notice").hidden = !text;
}

function problem(result) {
  const data = result.data || {};
  const lines = [];
  if (data.plugin) lines.push(data.plugin);
  lines.push(data.message || "failed");
  notice(lines.join(" "), false);
}

function showTokenForm() {
  $("token-form").hidden = false;
  $("console").hidden = true;
}

// ---- the item table ----

function cell(row, text, className) {
  const td = document.createElement("td");
  if (className) td.className = className;
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function renderItems() {
  const body = $("items").tBodies[0];
  body.replaceChildren();
  for (const item of state.items) {
    const row = document.createElement("tr");
    row.dataset.name = item.name;
    row.dataset.present = String(item.present);
    row.setAttribute("aria-selected", String(item.name === state.selected));
    const name = document.createElement("td");
    name.className = "name";
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = item.name;
    name.appendChild(button);
    row.appendChild(name);
    cell(row, item.present ? "yes" : "no", "present dot" + (item.present ? " yes" : ""));
    cell(row, item.type, "type");
    cell(row, item.id === null ? "–" : String(item.id), "id");
    if (item.led === null) {
      cell(row, "–", "led");
    } else {
      cell(row, item.led ? "on" : "off", "led dot" + (item.led ? " on" : ""));
    }
    row.addEventListener("click", () => select(item.name));
    body.appendChild(row);
  }
  $("items-empty").hidden = state.items.length > 0;
}

function selectedRow() {
  return state.items.find((item) => item.name === state.selected) || null;
}

// ---- the item's panel ----

async function select(name) {
  if (state.selected !== name) {
    $("selftest-report").hidden = true;
    $("selftest-verdict").textContent = "";
    $("rename-input").value = name;
  }
  state.selected = name;
  renderItems();
  await loadProperties();
}

async function loadProperties() {
  const name = state.selected;
  if (name === null) return;
  const result = await api("GET", itemPath(name));
  if (name !== state.selected) return;
  if (!result.ok) {
    state.properties = null;
    if (result.status === 404) {
      state.selected = null;
      renderPanel();
    }
    return;
  }
  state.properties = result.data;
  renderPanel();
}

function property(label) {
  const rows = state.properties ? state.properties.properties : [];
  const found = rows.find((p) => p.label === label);
  return found ? found : null;
}

const groupTitles = {
  identity: "Identity",
  capabilities: "Capabilities",
  "device texts": "Device texts",
  state: "State",
  other: "Other",
};

function renderProperties() {
  const box = $("properties");
  box.replaceChildren();
  let list = null;
  let group = null;
  for (const p of state.properties.properties) {
    if (p.group === "fixed") continue;
    if (p.group !== group) {
      group = p.group;
      const title = document.createElement("h4");
      title.textContent = groupTitles[group] || group;
      box.appendChild(title);
      list = document.createElement("dl");
      box.appendChild(list);
    }
    const term = document.createElement("dt");
    term.textContent = p.label;
    const value = document.createElement("dd");
    value.textContent = p.text;
    list.append(term, value);
  }
}

function renderPanel() {
  const row = selectedRow();
  const show = row !== null && state.properties !== null;
  $("panel-hint").hidden = show;
  $("panel-body").hidden = !show;
  if (!show) return;
  $("panel-title").textContent = row.name;
  $("panel-sub").textContent = row.type + (row.present ? "" : " · not on the bus now");
  const device = row.name !== "can0" || row.type !== "CAN Interface";
  $("actions").hidden = !device;
  const can = (flag, form, why) => {
    const supported = flag === true;
    for (const control of $(form).querySelectorAll("input, button")) {
      control.disabled = !supported || state.busy;
    }
    document.querySelector('[data-why="' + why + '"]').hidden = supported;
  };
  can(row.rename, "rename-form", "rename");
  can(row.selftest, "selftest-action", "selftest");
  can(row.firmware, "firmware-form", "firmware");
  for (const control of $("id-form").querySelectorAll("input, button")) {
    control.disabled = state.busy;
  }
  if (document.activeElement !== $("id-input")) {
    $("id-input").value = row.id === null ? "" : String(row.id);
  }
  $("led-action").hidden = row.led === null;
  $("led-switch").setAttribute("aria-checked", String(row.led === true));
  $("led-switch").disabled = state.busy;
  $("led-word").textContent = row.led ? "on" : "off";
  const pattern = property("Firmware files");
  $("firmware-pattern").textContent =
      pattern && pattern.value ? "Image files: " + pattern.value : "";
  if (firmwareRunning()) $("firmware-start").disabled = true;
  renderProperties();
}

// ---- actions ----

async function act(action, body, done) {
  const name = state.selected;
  state.busy = true;
  renderPanel();
  notice("");
  const result = await api("POST", itemPath(name, action),
                           body === undefined ? undefined : JSON.stringify(body));
  state.busy = false;
  if (result.ok) {
    // What the plug-in said on the way (the button prompt), then the outcome, as the
    // command line prints them.
    const said = (result.data.messages || []).concat([result.data.message],
                                                     result.data.warnings || []);
    notice(said.filter((t) => t).join(" — "), true);
    if (done) await done(result.data);
  } else {
    problem(result);
  }
  renderPanel();
  return result;
}

$("rename-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  await act("rename", { name: $("rename-input").value }, async (data) => {
    state.selected = data.name;
    $("rename-input").value = data.name;
    await refreshItems();
  });
});

$("id-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  await act("id", { id: Number($("id-input").value) }, refreshItems);
});

$("led-switch").addEventListener("click", async () => {
  const row = selectedRow();
  if (!row) return;
  await act("led", { on: !row.led }, refreshItems);
});

$("selftest-run").addEventListener("click", async () => {
  $("selftest-verdict").textContent = "running…";
  $("selftest-verdict").className = "verdict";
  const result = await act("selftest", {});
  if (!result.ok) {
    $("selftest-verdict").textContent = "";
    return;
  }
  const data = result.data;
  $("selftest-verdict").textContent = data.passed ? "passed" : "failed";
  $("selftest-verdict").className = "verdict " + (data.passed ? "passed" : "failed");
  $("selftest-report").textContent = data.report.join("\n");
  $("selftest-report").hidden = data.report.length === 0;
  if (!data.passed) problem({ data: data.result });
});

$("firmware-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const file = $("firmware-file").files[0];
  if (file && state.maxUpload && file.size > state.maxUpload) {
    notice("The image is " + file.size + " bytes; this console takes at most " +
           state.maxUpload + ".", false);
    return;
  }
  const query = file ? "?file=" + encodeURIComponent(file.name) : "";
  const name = state.selected;
  state.busy = true;
  renderPanel();
  notice("");
  const result = await api("POST", itemPath(name, "firmware") + query,
                           file || "", "application/octet-stream");
  state.busy = false;
  if (result.ok) {
    notice(result.data.message, true);
    showFirmware(result.data);
  } else {
    problem(result);
  }
  renderPanel();
});

// ---- the firmware update ----

function firmwareRunning() {
  return state.firmware !== null && state.firmware.state === "running";
}

function showFirmware(update) {
  if (state.firmware && update.serial < state.firmware.serial) {
    return;  // an answer that crossed a newer event on the way
  }
  if (update.state === "running") {
    update.started = update.message;
  } else if (state.firmware) {
    update.started = state.firmware.started;
  }
  state.firmware = update;
  state.maxUpload = update.maxUpload;
  if (update.state === "idle") return;
  $("firmware").hidden = false;
  const percent = Math.max(0, Math.min(100, update.progress));
  $("firmware-progress").value = percent;
  $("firmware-percent").textContent = percent + " %";
  $("firmware-what").textContent = update.state === "running" ? update.message
                                                               : "Device: " + update.item;
  if (update.state !== "running" && $("notice-text").textContent === update.started) {
    notice("");  // the start's notice gives way to the result below the bar
  }
  const result = $("firmware-result");
  result.className = "result " + update.state;
  result.textContent = update.state === "running" ? "" : update.message;
  renderPanel();
}

// ---- the button prompt of a broadcast ID ----

let promptTimer = null;

function showPrompt(prompt) {
  clearInterval(promptTimer);
  $("prompt").hidden = !prompt.active;
  if (!prompt.active) return;
  $("prompt-text").textContent = prompt.message;
  const end = Date.now() + prompt.seconds * 1000;
  const tick = () => {
    const left = Math.max(0, Math.ceil((end - Date.now()) / 1000));
    $("prompt-left").textContent = left + " s left";
  };
  tick();
  promptTimer = setInterval(tick, 250);
}

// ---- keeping current ----

function takeItems(items) {
  state.items = items;
  if (state.selected !== null && !selectedRow()) state.selected = null;
  renderItems();
  if (state.selected !== null) loadProperties();
  else renderPanel();
}

async function refreshItems() {
  const result = await api("GET", "/api/items");
  if (result.ok) takeItems(result.data);
}

function listen() {
  const source = new EventSource("/api/events");
  const live = $("live");
  source.addEventListener("open", () => {
    live.dataset.state = "live";
    live.textContent = "live";
  });
  source.addEventListener("error", () => {
    live.dataset.state = "lost";
    live.textContent = "reconnecting";
  });
  source.addEventListener("items", (e) => takeItems(JSON.parse(e.data)));
  source.addEventListener("firmware", (e) => showFirmware(JSON.parse(e.data)));
  source.addEventListener("prompt", (e) => showPrompt(JSON.parse(e.data)));
}

$("notice-close").addEventListener("click", () => notice(""));

(async function start() {
  const items = await api("GET", "/api/items");
  if (items.status === 401) return;
  if (items.ok) takeItems(items.data);
  const update = await api("GET", "/api/firmware");
  if (update.ok) showFirmware(update.data);
  listen();
})();
