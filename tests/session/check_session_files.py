#!/usr/bin/env python3
"""Reads a session file and a CSV export written by the program with Python's own json and
csv modules: every member in its place and order, every float bit-identical (Base64 lists
decoded, number lists packed back to 32 bits), the CSV's columns and values.
  check_session_files.py <session_tests binary> <scratch folder>"""
import base64
import csv
import json
import math
import os
import shutil
import struct
import subprocess
import sys

binary, folder = sys.argv[1], sys.argv[2]
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
env = dict(os.environ, TOLM_SESSION_PYTHON_DIR=folder)
subprocess.run([binary, '--gtest_filter=SessionFilesForPython.*', '--gtest_brief=1'], env=env, check=True)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def dump(name):
    with open(os.path.join(folder, name + '.f32'), 'rb') as f:
        return f.read()


raw = open(os.path.join(folder, 'job.tolm'), 'rb').read()
check(not raw.startswith(b'\xef\xbb\xbf'), 'no byte-order mark')
check(raw.count(b'\n') == raw.count(b'\r\n'), 'CR LF line ends')
doc = json.loads(raw.decode('utf-8'), object_pairs_hook=lambda pairs: pairs)
top = dict(doc)
check([k for k, _ in doc] == ['format', 'app', 'createdAt', 'title', 'vehicle', 'engineer', 'notes', 'reference',
                              'channels', 'distortion', 'acoustics'], 'top-level member order')
check(top['format'] == 1 and top['app'] == '0.4.6', 'format and app')
check(top['title'] == '소나타 "튜닝" 1차', 'Korean title with quotes')
check(top['notes'] == '첫 줄\n둘째 줄 "따옴표" 와 \\ 백슬래시\r\n탭\t끝 \x07', 'notes with line breaks and a control character')
reference = dict(top['reference'])
check([k for k, _ in top['reference']] == ['outputRefDBFS', 'targetSPL', 'inputTargetDBFS', 'micCalOffset',
                                           'micCalibrated', 'micCalFile'], 'reference member order')
check(reference['micCalOffset'] == 3.25 and reference['micCalibrated'] is True, 'reference values')

channel_keys = ['id', 'name', 'colour', 'sampleRate', 'delayMs', 'snrDb', 'levelDb', 'polarityPositive', 'polarityCertain',
                'ir', 'magDb', 'phaseDeg']
channels = [dict(c) for c in top['channels']]
check(len(channels) == 3, 'three channels')
for i, pairs in enumerate(top['channels']):
    c = dict(pairs)
    check([k for k, _ in pairs] == channel_keys, 'channel %d member order' % i)
    for key in ('ir', 'magDb', 'phaseDeg'):
        check(base64.b64decode(c[key], validate=True) == dump('channel%d-%s' % (i, key)),
              'channel %d %s bit-identical' % (i, key))
check(len(base64.b64decode(channels[0]['magDb'])) == 65536 * 4, '65,536 floats')
check(channels[0]['colour'] == '0' and channels[1]['colour'] == 'ff30d158', 'colours')
check(channels[0]['sampleRate'] == 48000.0 and channels[1]['sampleRate'] == 44100.5, 'sample rates')
check(channels[1]['name'] == 'Sub "L", low' and channels[0]['name'] == '앞 왼쪽 트위터', 'names')


def as_f32(values):
    out = b''
    for v in values:
        out += struct.pack('<f', float('nan') if v is None else v)
    return out


distortion = dict(top['distortion'])
for key in ('freqs', 'thdPct', 'rubBuzzPct'):
    check(as_f32(distortion[key]) == dump(key), 'distortion %s bit-identical' % key)
acoustics = dict(top['acoustics'])
check(acoustics['d50Pct'] is None, 'NaN written as null')
check(math.copysign(1.0, acoustics['tsMs']) < 0, 'negative zero kept')
for key in ('bandCentres', 'bandT20Ms'):
    check(as_f32(acoustics[key]) == dump(key), 'acoustics %s bit-identical' % key)

# The CSV export.
raw = open(os.path.join(folder, 'job.csv'), 'rb').read()
check(raw.startswith(b'\xef\xbb\xbf'), 'CSV byte-order mark')
check(raw.endswith(b'\r\n') and raw.count(b'\n') == raw.count(b'\r\n'), 'CSV CR LF')
with open(os.path.join(folder, 'job.csv'), newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
check(rows[0] == ['채널', '도달시간(ms)', '추가지연(ms)', 'SNR(dB)', '극성', '레벨(dB)'], 'channel header')
# The level is the channel's pass-band level, read off its curve: the golden record's
# channels hold no curve a level can be read from, so the field is empty, as in golden.csv.
check(rows[1] == ['앞 왼쪽 트위터', '1.50', '1.75', '42.2', '정상', ''], 'first channel row')
check(rows[2] == ['Sub "L", low', '3.25', '0.00', '0.1', '판정불가', ''], 'quoted name with a comma')
# A channel whose level the record does not know (0): an empty field, not 0.0.
check(rows[3] == ['Center <TW>', '2.00', '1.25', '30.0', '역상', ''], 'inverted channel')
check(rows[4] == [], 'blank line between the tables')
check(rows[5] == ['주파수(Hz)', 'THD(%)', 'RubBuzz(%)'], 'distortion header')
check(rows[6:] == [['20', '1.500', '0.250'], ['1000', '0.000', '0.000'], ['19999', '12.000', '0.000'],
                   ['1234567', '0.000', '0.000']], 'distortion rows')

# Floats at the ends of the range: every number reads back, packed to 32 bits, as the float
# written (the largest float's 16 digits lie above it as a double, but round to it).
edges = dict(json.loads(open(os.path.join(folder, 'edges.tolm'), encoding='utf-8').read()))
check(struct.pack('<f', edges['reference']['targetSPL']) == struct.pack('<f', 3.4028234663852886e38),
      'the largest float read back')
check(as_f32(edges['distortion']['freqs']) == dump('edges'), 'floats at the ends of the range bit-identical')

# Names that start like a formula are text with an apostrophe in front; numbers stay numbers.
with open(os.path.join(folder, 'formulas.csv'), newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
check([r[0] for r in rows[1:]] == ["'=HYPERLINK(\"http://x\",\"FL\")", "'+cmd|' /C calc'!A0", "'-2+3", "'@SUM(1,2)",
                                   '-3.5', 'FL'], 'formula cells read as text')
check(float(rows[5][0]) == -3.5 and float(rows[1][1]) == -1.25, 'numbers read as numbers')

if failures:
    print('FAILED:\n  ' + '\n  '.join(failures))
    sys.exit(1)
print('session file and CSV read back by Python: ok')
