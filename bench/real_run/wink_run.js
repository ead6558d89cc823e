// wink-nlp over the same files as the command-line benchmark: each file read whole as one
// document through wink's full pipeline (sentences, tokens, parts of speech, named entities),
// every entity written as a line (FILE, TYPE, TEXT), the totals to standard error.
//
//     node wink_run.js FILE|DIR...
//
// wink-nlp and wink-eng-lite-web-model come from npm (scripts/install-deps.sh installs them for
// the whole machine); a global install is looked for when they are not beside the script.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

function load(name) {
  try {
    return require(name);
  } catch (error) {
    const root = execFileSync('npm', ['root', '-g'], { encoding: 'utf8' }).trim();
    return require(path.join(root, name));
  }
}

function inputs(operands) {
  const found = [];
  for (const operand of operands) {
    if (!fs.statSync(operand).isDirectory()) {
      found.push(operand);
      continue;
    }
    const inFolder = [];
    const walk = (folder) => {
      for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        if (entry.name.startsWith('.')) continue;
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) walk(full);
        else inFolder.push(full);
      }
    };
    walk(operand);
    found.push(...inFolder.sort());
  }
  return found;
}

function main() {
  if (process.argv.length < 3) {
    process.stderr.write('usage: node wink_run.js FILE|DIR...\n');
    return 2;
  }
  const winkNLP = load('wink-nlp');
  const model = load('wink-eng-lite-web-model');
  const nlp = winkNLP(model);
  const its = nlp.its;
  let tokens = 0;
  let entities = 0;
  const types = {};
  for (const file of inputs(process.argv.slice(2))) {
    const doc = nlp.readDoc(fs.readFileSync(file, 'utf8'));
    tokens += doc.tokens().length();
    const lines = [];
    doc.tokens().out(its.pos);  // the tags, as a user who wants them reads them
    doc.entities().each((entity) => {
      const type = entity.out(its.type);
      types[type] = (types[type] || 0) + 1;
      ++entities;
      lines.push(file + '\t' + type + '\t' + entity.out().replace(/[\t\n\r\\]/g, ' ') + '\n');
    });
    process.stdout.write(lines.join(''));
  }
  process.stderr.write('wink: ' + tokens + ' tokens, ' + entities + ' entities\n');
  for (const type of Object.keys(types).sort()) process.stderr.write(type + '\t' + types[type] + '\n');
  return 0;
}

process.exitCode = main();
