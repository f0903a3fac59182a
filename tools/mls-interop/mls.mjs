// Members of MLS groups kept by ts-mls, an independent implementation, for the interop tests of
// core/mls. Reads one JSON request a line on standard input and answers each with one JSON line
// on standard output; bytes travel as hex. Members are named, so one process holds several.
// Requests (every answer also carries the member's state: epoch, epoch_authenticator, exporter,
// active, members):
//   {"op":"key_package","name":N}           -> {"key_package": MLSMessage}
//   {"op":"create","name":N,"group_id":H}   a group of one from N's KeyPackage
//   {"op":"join","name":N,"welcome":H}      joins with N's KeyPackage
//   {"op":"commit","name":N,"add":[H...],"public":B}
//                                           commits Adds of these KeyPackages (none: an update),
//                                           with a path and the tree in the Welcome, as a
//                                           PublicMessage when B
//                                           -> {"commit": H, "welcome": H or null}
//   {"op":"send","name":N,"data":H,"aad":H} -> {"message": H}
//   {"op":"process","name":N,"message":H}  -> {"kind": "commit" | "application", "data": H}
// A failed request answers {"error": text} and leaves the member as it was.
import { createInterface } from "node:readline";
import {
  acceptAll,
  createApplicationMessage,
  createCommit,
  ciphersuites,
  createGroup,
  decodeMlsMessage,
  emptyPskIndex,
  encodeMlsMessage,
  generateKeyPackage,
  getCiphersuiteFromName,
  getCiphersuiteImpl,
  joinGroup,
  mlsExporter,
  processMessage,
} from "ts-mls";
import { greaseCapabilities } from "ts-mls/grease.js";

const impl = await getCiphersuiteImpl(getCiphersuiteFromName("MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"));

// Every GREASE value in the capabilities, so the peer's handling of unknown values is exercised
// on every run rather than at random.
function capabilities() {
  return greaseCapabilities(
    { probabilityPerGreaseValue: 1 },
    { versions: ["mls10"], ciphersuites: Object.keys(ciphersuites), extensions: [], proposals: [], credentials: ["basic", "x509"] },
  );
}

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const unhex = (text) => new Uint8Array(Buffer.from(text, "hex"));
const text = (s) => new TextEncoder().encode(s);

function decode(h, wireformat) {
  const decoded = decodeMlsMessage(unhex(h), 0);
  if (!decoded) throw new Error(`not an MLSMessage: ${h.slice(0, 32)}...`);
  const [message, length] = decoded;
  if (length !== h.length / 2) throw new Error("trailing bytes after the MLSMessage");
  if (wireformat && message.wireformat !== wireformat) throw new Error(`expected ${wireformat}, got ${message.wireformat}`);
  return message;
}

// name -> { keyPackage, privatePackage, state }
const members = new Map();

function member(name) {
  const m = members.get(name);
  if (!m) throw new Error(`no member ${name}`);
  return m;
}

async function describe(m) {
  if (!m.state) return {};
  const s = m.state;
  return {
    epoch: Number(s.groupContext.epoch),
    epoch_authenticator: hex(s.keySchedule.epochAuthenticator),
    exporter: hex(await mlsExporter(s.keySchedule.exporterSecret, "interop", text("context"), 32, impl)),
    active: s.groupActiveState.kind === "active",
    members: s.ratchetTree.filter((n, i) => i % 2 === 0 && n !== undefined && n !== null).length,
  };
}

const ops = {
  async key_package({ name }) {
    const credential = { credentialType: "basic", identity: text(name) };
    const now = BigInt(Math.floor(Date.now() / 1000));
    const lifetime = { notBefore: now - 3600n, notAfter: now + 7n * 86400n };
    const kp = await generateKeyPackage(credential, capabilities(), lifetime, [], impl);
    members.set(name, { keyPackage: kp.publicPackage, privatePackage: kp.privatePackage, state: null });
    return {
      key_package: hex(encodeMlsMessage({ version: "mls10", wireformat: "mls_key_package", keyPackage: kp.publicPackage })),
    };
  },
  async create({ name, group_id }) {
    const m = member(name);
    m.state = await createGroup(unhex(group_id), m.keyPackage, m.privatePackage, [], impl);
    return {};
  },
  async join({ name, welcome }) {
    const m = member(name);
    const message = decode(welcome, "mls_welcome");
    m.state = await joinGroup(message.welcome, m.keyPackage, m.privatePackage, emptyPskIndex, impl);
    return {};
  },
  async commit({ name, add = [], public: wireAsPublicMessage = false }) {
    const m = member(name);
    const extraProposals = add.map((h) => ({ proposalType: "add", add: { keyPackage: decode(h, "mls_key_package").keyPackage } }));
    const result = await createCommit({ state: m.state, cipherSuite: impl }, {
      extraProposals,
      ratchetTreeExtension: true,
      wireAsPublicMessage,
    });
    m.state = result.newState;
    return {
      commit: hex(encodeMlsMessage(result.commit)),
      welcome: result.welcome ? hex(encodeMlsMessage({ version: "mls10", wireformat: "mls_welcome", welcome: result.welcome })) : null,
    };
  },
  async send({ name, data, aad = "" }) {
    const m = member(name);
    const result = await createApplicationMessage(m.state, unhex(data), impl, unhex(aad));
    m.state = result.newState;
    return {
      message: hex(encodeMlsMessage({ version: "mls10", wireformat: "mls_private_message", privateMessage: result.privateMessage })),
    };
  },
  async process({ name, message }) {
    const m = member(name);
    const decoded = decode(message);
    const result = await processMessage(decoded, m.state, emptyPskIndex, acceptAll, impl);
    m.state = result.newState;
    if (result.kind === "applicationMessage") return { kind: "application", data: hex(result.message) };
    return { kind: result.actionTaken === "accept" ? "commit" : "rejected" };
  },
};

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  let answer;
  try {
    const request = JSON.parse(line);
    const op = ops[request.op];
    if (!op) throw new Error(`unknown op ${request.op}`);
    answer = await op(request);
    if (request.name && members.has(request.name)) Object.assign(answer, await describe(members.get(request.name)));
  } catch (e) {
    process.stderr.write(`${e?.stack ?? e}\n`);
    answer = { error: String(e?.message ?? e) };
  }
  process.stdout.write(`${JSON.stringify(answer)}\n`);
}
