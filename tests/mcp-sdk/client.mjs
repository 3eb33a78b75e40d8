// Drives the MCP server with the reference TypeScript client over its streamable-HTTP
// transport. Usage: node client.mjs <mcp_test_server executable>
// The server prints "<port> <token>" and serves a small fixture archive until its
// standard input closes. Exit 0 when every check holds, 1 otherwise, 77 when the
// client package is not installed.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";

let Client, StreamableHTTPClientTransport;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StreamableHTTPClientTransport } = await import("@modelcontextprotocol/sdk/client/streamableHttp.js"));
} catch (error) {
  console.error("the MCP client package is not installed (scripts/setup.sh installs it):", error.message);
  process.exit(77);
}

const server = spawn(process.argv[2], [], { stdio: ["pipe", "pipe", "inherit"] });
const [port, token] = await new Promise((resolve, reject) => {
  server.on("exit", (code) => reject(new Error(`server exited with ${code}`)));
  createInterface({ input: server.stdout }).once("line", (line) => resolve(line.trim().split(" ")));
});

function connect(bearer) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
  });
  return { client: new Client({ name: "vellumo-check", version: "1.0.0" }), transport };
}

// Keys in ascending order at every level (parsing keeps the order of the text).
function assertSortedKeys(value) {
  if (Array.isArray(value)) return value.forEach(assertSortedKeys);
  if (value && typeof value === "object") {
    const keys = Object.keys(value);
    assert.deepEqual(keys, [...keys].sort(), "keys in ascending order");
    keys.forEach((k) => assertSortedKeys(value[k]));
  }
}
// No white space outside strings.
function assertCompact(text) {
  assert.doesNotMatch(text.replace(/"(?:[^"\\]|\\.)*"/g, '""'), /\s/, "compact JSON");
}

const rfc3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;
let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}: ${error.stack}`);
  }
}

const { client, transport } = connect(token);
try {
  await client.connect(transport);

  async function call(name, args) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    return result;
  }
  async function payload(name, args = {}) {
    const result = await call(name, args);
    assert.equal(result.isError, false, result.content[0].text);
    const text = result.content[0].text;
    const value = JSON.parse(text);
    assertSortedKeys(value);
    assertCompact(text);
    return value;
  }
  async function failure(name, args) {
    const result = await call(name, args);
    assert.equal(result.isError, true);
    return result.content[0].text;
  }

  await check("initialize", async () => {
    assert.deepEqual(client.getServerVersion(), { name: "vellumo", version: "1.0.0" });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /Everything here is read-only\.$/);
  });

  await check("tools/list", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      "search_transcripts", "list_meetings", "get_meeting", "get_transcript", "list_people", "list_meeting_groups",
    ]);
    for (const tool of tools) {
      assert.deepEqual(tool.annotations, { readOnlyHint: true, openWorldHint: false });
      assert.equal(tool.inputSchema.type, "object");
    }
    const search = tools[0].inputSchema.properties;
    assert.deepEqual(Object.keys(search).sort(),
      ["from", "limit", "meeting_ids", "offset", "order", "speaker_ids", "text", "to", "variant"]);
    assert.deepEqual(search.speaker_ids, { type: "array", items: { type: "string" }, description: "Speaker ids from list_people." });
    assert.deepEqual(search.variant.enum, ["original", "corrected"]);
    assert.deepEqual(tools[2].inputSchema.required, ["meeting_id"]);
    assert.deepEqual(tools[3].inputSchema.properties.limit, { type: "integer", description: "1\u2013500, default 500." });
    assert.deepEqual(tools[4].inputSchema, { type: "object", properties: {} });
  });

  await check("search_transcripts", async () => {
    const all = await payload("search_transcripts");
    assert.equal(all.total_matches, 6);
    assert.equal(all.limit, 50);
    assert.equal(all.lines[0].meeting_id, "mtg_a");
    for (const line of all.lines) assert.match(line.meeting_started_at, rfc3339);
    assert.equal(all.lines[0].meeting_started_at, "2026-08-01T09:30:00Z");
    const budget = await payload("search_transcripts", { text: "budget", order: "best_match", limit: 1000 });
    assert.equal(budget.limit, 200);
    assert.equal(budget.total_matches, 3);
    assert.ok(budget.lines.every((line) => line.snippet.includes("\u00ab")));
    assert.equal(await failure("search_transcripts", { order: "Newest_First" }),
      "unknown order 'Newest_First'; expected 'newest_first', 'oldest_first' or 'best_match'");
  });

  await check("list_meetings", async () => {
    const list = await payload("list_meetings", { group: " team sync ", limit: 0 });
    assert.equal(list.limit, 1);
    assert.equal(list.returned, 1);
    assert.deepEqual(Object.keys(list.meetings[0]),
      ["duration_seconds", "folder", "group", "has_summary", "id", "participants", "started_at", "status", "title"]);
    assert.equal(list.meetings[0].group, "Team Sync");
    assert.equal(await failure("list_meetings", { group: "grp_team" }),
      "no group named \"grp_team\". Call list_meeting_groups for the accepted names");
    assert.equal(await failure("list_meetings", { from: "2026-08-01" }),
      "'from' must be an ISO 8601 date-time such as 2026-08-01T00:00:00Z");
  });

  await check("get_meeting", async () => {
    const detail = await payload("get_meeting", { meeting_id: "mtg_a" });
    assert.equal(detail.summary.source, "corrected");
    assert.match(detail.summary.created_at, rfc3339);
    const bare = await payload("get_meeting", { meeting_id: "mtg_b" });
    assert.equal(bare.summary, null);
    assert.equal(bare.title, null);
    assert.equal(await failure("get_meeting", { meeting_id: "MTG_A" }),
      "no meeting with id 'MTG_A'. Call list_meetings for valid ids");
    assert.equal(await failure("get_meeting", {}), "missing required string argument 'meeting_id'");
  });

  await check("get_transcript", async () => {
    const page = await payload("get_transcript", { meeting_id: "mtg_a", limit: 2 });
    assert.equal(page.total_segments, 3);
    assert.equal(page.segments.length, 2);
    assert.equal(page.variant, "original");
    assert.equal((await payload("get_transcript", { meeting_id: "mtg_a", limit: 9999 })).limit, 500);
  });

  await check("list_people", async () => {
    const { people } = await payload("list_people");
    assert.equal(people[0].id, "spkr_me");
    assert.ok(!people.some((p) => p.id === "spkr_ivan"));
  });

  await check("list_meeting_groups", async () => {
    assert.deepEqual(await payload("list_meeting_groups"),
      [{ id: "grp_team", name: "Team Sync" }, { id: "grp_other", name: "team sync" }]);
  });

  await check("unknown tool", async () => {
    assert.equal(await failure("Search_Transcripts", {}), "unknown tool 'Search_Transcripts'");
  });

  await check("a wrong token is refused", async () => {
    const intruder = connect(token.slice(0, -1));
    await assert.rejects(intruder.client.connect(intruder.transport));
    const answer = await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token.slice(0, -1)}`, "Content-Type": "application/json",
                 Accept: "application/json, text/event-stream" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
    });
    assert.equal(answer.status, 401);
    assert.equal(answer.headers.get("www-authenticate"),
                 `Bearer error="invalid_token", error_description="a bearer token from Vellumo's settings is needed"`);
  });
} catch (error) {
  failures += 1;
  console.log(`FAIL session: ${error.stack}`);
} finally {
  await client.close().catch(() => {});
  server.stdin.end();
}
await new Promise((resolve) => server.once("exit", resolve));
process.exit(failures === 0 ? 0 : 1);
