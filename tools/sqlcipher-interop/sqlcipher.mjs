// A real SQLCipher 4 (the @signalapp/sqlcipher package) driven from the command line, for the
// interoperability tests and the benchmark of the encrypted database file.
//
//   node sqlcipher.mjs exec  <db> <key-hex> <sql-file>      run a script, then close
//   node sqlcipher.mjs query <db> <key-hex> <queries-json>  print every row of each query as JSON
//   node sqlcipher.mjs time  <db> <key-hex> <steps-json>    print the seconds each step's script took
//   node sqlcipher.mjs loop  <db> <key-hex> <loop-json>     commit until killed, printing each commit's number
//
// The key is the 64 hex digits of a raw key; "-" opens without one, as plain SQLite (the same
// build and version, for telling the cost of encryption apart from the engine's). Values print as text: integers exactly, blobs in
// upper-case hex, NULL as null. Each step of `time` is {"name", "sql", "fresh"}: a fresh step
// reopens the database first, so its pages come from the file rather than from the cache.
// `loop` takes {"setup", "next", "transaction"}: it runs the setup script, reads the first number
// with the query `next`, then runs `transaction` with every "$n" replaced by the number, prints
// the number on a line of its own once the script returned, and goes on with the next number,
// for ever: it is the writer a crash test kills.
import { readFileSync, writeSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import Database from '@signalapp/sqlcipher';

function open(path, keyHex) {
  if (keyHex !== '-' && !/^[0-9a-fA-F]{64}$/.test(keyHex)) throw new Error('the key must be 64 hex digits or -');
  const db = new Database(path);
  if (keyHex !== '-') db.pragma(`key = "x'${keyHex}'"`);
  return db;
}

function text(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Uint8Array) return Buffer.from(value).toString('hex').toUpperCase();
  return String(value);
}

const [command, path, keyHex, file] = process.argv.slice(2);
if (!command || !path || !keyHex || !file) {
  console.error('usage: node sqlcipher.mjs exec|query|time <db> <key-hex> <file>');
  process.exit(2);
}

if (command === 'exec') {
  const db = open(path, keyHex);
  db.exec(readFileSync(file, 'utf8'));
  db.close();
} else if (command === 'query') {
  const db = open(path, keyHex);
  const results = JSON.parse(readFileSync(file, 'utf8')).map((sql) =>
    db.prepare(sql, { bigint: true }).all().map((row) => Object.values(row).map(text)));
  db.close();
  process.stdout.write(JSON.stringify(results));
} else if (command === 'time') {
  let db = open(path, keyHex);
  const times = {};
  for (const step of JSON.parse(readFileSync(file, 'utf8'))) {
    if (step.fresh) {
      db.close();
      db = open(path, keyHex);
    }
    const start = performance.now();
    db.exec(step.sql);
    times[step.name] = (performance.now() - start) / 1000;
  }
  db.close();
  process.stdout.write(JSON.stringify(times));
} else if (command === 'loop') {
  const db = open(path, keyHex);
  const loop = JSON.parse(readFileSync(file, 'utf8'));
  db.exec(loop.setup);
  for (let n = Number(db.prepare(loop.next, { pluck: true }).get()); ; ++n) {
    db.exec(loop.transaction.replaceAll('$n', String(n)));
    writeSync(1, `${n}\n`);
  }
} else {
  console.error(`unknown command ${command}`);
  process.exit(2);
}
