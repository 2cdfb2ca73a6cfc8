"use strict";
// The front panel: the modules from /api/modules, live updates from the
// event stream /api/events, one card per module. Every request carries the
// token in the X-Kavex-Token header; the address bar loses it at once and the
// tab's session storage keeps it, so a reload (which the server answers with
// its short page, the address having no token) opens the panel again.
(function () {
  const params = new URLSearchParams(location.search);
  if (params.has("token")) {
    sessionStorage.setItem("kavex-token", params.get("token"));
    history.replaceState(null, "", location.pathname);
  }
  const token = sessionStorage.getItem("kavex-token") || "";
  const cards = new Map();     // sn -> card state
  const ACTION_TEXT = { download: "Download", arm: "Arm", run: "Run", stop: "Stop", trigger: "Trigger" };

  async function api(method, path, body) {
    const init = { method, headers: { "X-Kavex-Token": token } };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    const res = await fetch(path, init);
    const type = res.headers.get("Content-Type") || "";
    const data = type.startsWith("application/json") ? await res.json() : await res.text();
    return { ok: res.ok, status: res.status, data, headers: res.headers };
  }

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function notice(text) {
    const n = document.getElementById("notice");
    n.hidden = !text;
    n.textContent = text || "";
  }

  // A row is drawn when it belongs to no style or to the style chosen now;
  // the record's numbered slots (the rows of an index) stay with the
  // command line and the API.
  function shown(x, fields) {
    if (x.index !== undefined) return false;
    if (!x.style) return true;
    const code = fields.find((f) => f.key === "code");
    return !!code && code.value === x.style;
  }

  // --- one card ----------------------------------------------------------------

  function make_card(m) {
    const node = document.getElementById("card").content.firstElementChild.cloneNode(true);
    const sn = m.sn;
    node.id = "module-" + sn;
    node.dataset.sn = sn;
    const q = (c) => node.querySelector("." + c);
    const c = {
      sn, node, family: m.family, source: "auto", rev: 0, url: null,
      status: q("status"), bits: q("bits"), presence: q("presence"), outcome: q("outcome"),
      bar: node.querySelector("progress"), bar_text: q("progress-text"), form: q("settings"),
      error: q("error"), preview: q("preview"), preview_box: q("preview-box"), caption: q("preview-caption"),
      log: q("log"), console_out: q("console-out"), sim: q("sim-line"),
    };
    c.sim.id = "sim-" + sn;
    c.status.id = "status-" + sn;
    c.bar.id = "progress-" + sn;
    c.preview.id = "preview-" + sn;
    c.outcome.id = "outcome-" + sn;
    c.error.id = "error-" + sn;
    c.form.id = "settings-" + sn;
    q("family").textContent = m.family;
    q("model").textContent = m.model;
    q("sn").textContent = "SN " + sn;
    q("firmware").textContent = "Firmware: " + (m.firmware || "unknown");
    const buttons = q("buttons");
    for (const a of m.actions) {
      const b = el("button", { type: "button", "data-action": a, id: a + "-" + sn }, ACTION_TEXT[a] || a);
      if (a === "download") b.className = "primary";
      b.addEventListener("click", () => act(c, a));
      buttons.appendChild(b);
    }
    c.form.addEventListener("submit", (ev) => { ev.preventDefault(); apply(c); });
    q("log-refresh").addEventListener("click", () => load_log(c));
    node.querySelector(".log-box").addEventListener("toggle", (ev) => { if (ev.target.open) load_log(c); });
    node.querySelector(".console").addEventListener("submit", (ev) => {
      ev.preventDefault();
      const input = node.querySelector(".console-line");
      send_line(c, input.value);
      input.value = "";
    });
    c.has_preview = m.preview;
    cards.set(sn, c);
    return c;
  }

  function update_card(c, m) {
    c.node.classList.toggle("gone", !m.present);
    c.presence.textContent = m.present ? "on the bus" : "gone from the bus";
    c.status.textContent = m.status_text;
    c.status.dataset.word = m.status === null ? "" : String(m.status);
    c.bits.replaceChildren(...m.status_bits.map((b) => el("li", {}, b)));
    c.sim.hidden = !m.simulated;
    if (m.simulated) {
      const s = m.simulated;
      c.sim.dataset.triggers = String(s.triggers);
      c.sim.textContent = "Simulated module: " + (s.armed ? "armed" : "not armed") + ", " + s.triggers +
        " trigger(s) and " + s.restarts + " run request(s) taken";
    }
    for (const b of c.node.querySelectorAll("button[data-action]")) b.disabled = !m.present;
    if (m.outcome) show_outcome(c, m.outcome);
    if (m.progress) show_progress(c, m.progress.percent, m.progress.phase);
    c.downloaded = m.downloaded;
  }

  function show_progress(c, percent, phase) {
    c.bar.value = percent;
    c.bar.dataset.phase = phase;
    c.bar_text.textContent = percent + " %" + (phase && phase !== "idle" ? " (" + phase + ")" : "");
  }

  function show_outcome(c, o) {
    c.outcome.className = "outcome " + (o.code === "ok" ? "ok" : "bad");
    c.outcome.dataset.code = o.code;
    c.outcome.textContent = (o.operation || "last operation") + ": " + o.code + (o.message ? " - " + o.message : "");
  }

  // The form, from the module's settings table: label, unit and range as
  // the library gives them, a choice list for an enumeration, on/off for a
  // switch, text for the rest (units and prefixes as the library reads them).
  function render_settings(c, fields) {
    const f = c.form;
    f.replaceChildren();
    for (const x of fields) {
      if (!shown(x, fields)) continue;
      const id = "set-" + c.sn + "-" + x.key;
      const label = el("label", { for: id }, x.label + (x.unit ? " (" + x.unit + ")" : ""));
      label.title = x.help + (x.default_text ? "; default " + x.default_text : "") +
        (x.source === "remembered" ? "; the module cannot report it" : "");
      f.appendChild(label);
      let input;
      if (x.kind === "enumeration" || x.kind === "boolean") {
        input = el("select", { id, name: x.key });
        const options = x.kind === "boolean" ? [["on", "on"], ["off", "off"]] : x.choices.map((ch) => [ch, ch]);
        const now = x.kind === "boolean" ? (x.value === null ? null : (x.value ? "on" : "off")) : x.value;
        if (now === null) input.appendChild(el("option", { value: "" }, "(not known)"));
        else if (!options.some(([v]) => v === String(now))) input.appendChild(el("option", { value: String(now) }, String(now)));
        for (const [v, t] of options) {
          const o = el("option", { value: v }, t);
          if (v === String(now)) o.selected = true;
          input.appendChild(o);
        }
      } else {
        input = el("input", { id, name: x.key, inputmode: x.kind === "integer" ? "numeric" : "text" });
        input.value = x.value === null ? "" : x.text;
      }
      if (!x.writable) input.disabled = true;
      input.dataset.kind = x.kind;
      input.dataset.initial = input.value;
      if (x.key === "code" && x.kind === "enumeration") input.addEventListener("change", () => apply(c, ["code"]));
      f.appendChild(input);
      f.appendChild(el("span", { class: "hint" }, x.range));
    }
    const row = el("div", { class: "actions" });
    row.appendChild(el("button", { type: "submit", id: "apply-" + c.sn }, "Apply"));
    f.appendChild(row);
  }

  // --- requests ----------------------------------------------------------------

  async function load_module(c) {
    const r = await api("GET", "/api/modules/" + c.sn);
    if (!r.ok) { c.error.textContent = r.data.error || "cannot read the module"; return; }
    update_card(c, r.data);
    render_settings(c, r.data.settings);
    c.preview_box.hidden = !c.has_preview;
    if (!c.preview.src) c.preview.hidden = true;
    if (c.has_preview) await load_preview(c);
  }

  // Samples whose value lies past the 12-bit codes play as their low 12
  // bits; the picture marks them red and the caption counts them.
  function wrap_text(p) {
    if (!p.wrapped) return "";
    return "; " + p.wrapped + " of " + p.samples + " samples wrap (the first at address " + p.first_wrapped +
      "): past full scale only the low 12 bits of a value play, marked red";
  }

  async function load_preview(c) {
    if (!c.has_preview) return;
    const source = c.source;
    const width = Math.max(400, Math.min(1200, Math.round(c.node.clientWidth * (window.devicePixelRatio || 1))));
    const r = await api("GET", "/api/modules/" + c.sn + "/preview?source=" + source + "&width=" + width + "&height=" +
                        Math.round(width * 0.45));
    if (!r.ok) {
      c.caption.textContent = (r.data && r.data.error) || "no preview";
      return;
    }
    const p = r.data;
    const blob = new Blob([p.svg], { type: "image/svg+xml" });
    if (c.url) URL.revokeObjectURL(c.url);
    c.url = URL.createObjectURL(blob);
    c.preview.src = c.url;
    c.preview.hidden = false;
    c.rev += 1;
    c.preview.dataset.rev = String(c.rev);
    c.preview.dataset.source = p.source;
    c.preview.dataset.bytes = String(blob.size);
    c.preview.dataset.wrapped = String(p.wrapped);
    c.preview.dataset.firstWrapped = p.first_wrapped === null ? "" : String(p.first_wrapped);
    c.preview_box.classList.toggle("wrapped", p.wrapped > 0);
    c.caption.textContent = (p.source === "memory"
      ? "the module memory read back after the download" : "what a download would play") + wrap_text(p);
  }

  async function apply(c, only) {
    const values = {};
    for (const input of c.form.querySelectorAll("input, select")) {
      if (input.disabled || input.value === "") continue;
      if (only && !only.includes(input.name)) continue;
      if (!only && input.value === input.dataset.initial) continue;
      values[input.name] = input.dataset.kind === "boolean" ? input.value === "on" : input.value;
    }
    c.error.textContent = "";
    const r = await api("POST", "/api/modules/" + c.sn + "/settings", values);
    if (!r.ok) { c.error.textContent = r.data.error || "refused"; return; }
    render_settings(c, r.data.settings);
    if (r.data.outcome) show_outcome(c, r.data.outcome);
    c.source = "generator";
    await load_preview(c);
  }

  async function act(c, name) {
    c.error.textContent = "";
    if (name === "download") show_progress(c, 0, "prelude");
    const path = "/api/modules/" + c.sn + "/" + name;
    const r = await api("POST", path);
    if (r.data.module) update_card(c, r.data.module);
    if (r.data.outcome) show_outcome(c, r.data.outcome);
    if (!r.ok) c.error.textContent = r.data.error || "failed";
    if (name === "download" && r.ok) {
      c.downloaded = true;
      c.source = "memory";
      await load_preview(c);
    }
  }

  async function load_log(c) {
    const r = await api("GET", "/api/modules/" + c.sn + "/log");
    if (!r.ok) return;
    c.log.replaceChildren();
    for (const f of r.data.files) {
      c.log.appendChild(el("h3", {}, f.name));
      c.log.appendChild(el("pre", {}, f.lines.join("\n")));
    }
    if (!r.data.files.length) c.log.textContent = "no log files yet";
  }

  async function send_line(c, line) {
    if (!line.trim()) return;
    const r = await api("POST", "/api/modules/" + c.sn + "/command", { line });
    let text = "> " + line + "\n";
    if (r.ok) text += (r.data.talk || "") + (r.data.talk2 ? "\n" + r.data.talk2 : "") + "\n";
    else text += "refused: " + (r.data.error || r.status) + "\n";
    c.console_out.textContent = (c.console_out.textContent + text).slice(-8000);
  }

  // --- live updates ---------------------------------------------------------------

  function on_event(type, data) {
    if (type === "modules") {
      for (const m of data) { const c = cards.get(m.sn); if (c) update_card(c, m); }
    } else if (type === "module") {
      const c = cards.get(data.sn); if (c) update_card(c, data);
    } else if (type === "progress") {
      const c = cards.get(data.sn); if (c) show_progress(c, data.percent, data.phase);
    } else if (type === "outcome") {
      const c = cards.get(data.sn); if (c) show_outcome(c, data.outcome);
    }
  }

  // The stream is read with fetch, so that the token travels in a header.
  async function stream() {
    const link = document.getElementById("link");
    for (;;) {
      try {
        const res = await fetch("/api/events", { headers: { "X-Kavex-Token": token, Accept: "text/event-stream" } });
        if (!res.ok) {
          const body = await res.json().catch(() => ({}));
          notice("live updates: " + (body.error || res.status));
        } else {
          link.className = "link on";
          link.textContent = "live";
          notice("");
          const reader = res.body.getReader();
          const decoder = new TextDecoder();
          let buffer = "";
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            buffer += decoder.decode(value, { stream: true });
            let cut;
            while ((cut = buffer.indexOf("\n\n")) >= 0) {
              const block = buffer.slice(0, cut);
              buffer = buffer.slice(cut + 2);
              let type = "message", data = "";
              for (const line of block.split("\n")) {
                if (line.startsWith("event: ")) type = line.slice(7);
                else if (line.startsWith("data: ")) data += line.slice(6);
              }
              if (data) on_event(type, JSON.parse(data));
            }
          }
        }
      } catch (e) {
        // the server went away; try again below
      }
      link.className = "link off";
      link.textContent = "offline";
      await new Promise((r) => setTimeout(r, 2000));
    }
  }

  async function start() {
    if (!token) { notice("Open the address kavex serve printed: it carries the access token."); return; }
    const r = await api("GET", "/api/modules");
    if (!r.ok) { notice(r.data.error || "the server refused the page"); return; }
    const box = document.getElementById("modules");
    for (const m of r.data.modules) {
      const c = make_card(m);
      box.appendChild(c.node);
      update_card(c, m);
    }
    for (const c of cards.values()) await load_module(c);
    document.body.dataset.ready = "1";
    stream();
  }

  start();
})();
