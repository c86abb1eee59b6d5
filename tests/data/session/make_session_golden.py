#!/usr/bin/env python3
"""Writes the golden session file, CSV export and HTML reports of the session tests from
the file formats as documented, independently of the program's own writers:
  golden.tolm        the golden record, "createdAt" 2026-12-13T10:00:00.000+09:00
  golden.csv         its CSV export
  golden-full.html   its HTML report (no chart images)
  golden-empty.html  the report of an empty record written at 2026-12-13 09:05
The record is built again, field by field, in tests/session/SessionTestSupport.h.
Run: python3 make_session_golden.py (writes next to itself)."""
import base64
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def pattern_bits(n):
    """n float bit patterns spread over the whole range, never NaN or infinity."""
    out = []
    for i in range(n):
        b = (i * 2654435761 + 0x3f800000) & 0xffffffff
        if (b >> 23) & 0xff == 0xff:
            b ^= 0x40000000
        out.append(b)
    return out


def floats_b64(values=None, bits=None):
    if bits is None:
        raw = b''.join(struct.pack('<f', v) for v in values)
    else:
        raw = b''.join(struct.pack('<I', b) for b in bits)
    return base64.b64encode(raw).decode('ascii')


def trim(s):
    if '.' not in s:
        return s
    s = s.rstrip('0')
    return s + '0' if s.endswith('.') else s


def num(x):
    if not math.isfinite(x):
        return 'null'
    a = abs(x)
    if a >= 1e6 or a <= 1e-5:
        m, e = format(x, '.15e').split('e')
        m = trim(m)
        e = int(e)
        return m if e == 0 else '%se%d' % (m, e)
    if float(int(x)) == x:
        return format(x, '.1f')
    places = 15 if a < 10 else 14 if a < 100 else 13 if a < 1e3 else 12 if a < 1e4 else 11 if a < 1e5 else 10
    return trim(format(x, '.%df' % places))


def jstr(s):
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch in '\b\t\n\f\r':
            out.append({'\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r'}[ch])
        elif o < 0x20:
            out.append('\\u%04x' % o)
        else:
            out.append(ch)
    out.append('"')
    return ''.join(out)


# ---- the golden record (floats already narrowed to 32 bits) ----------------------------
NAN = float('nan')
record = {
    'title': '소나타 "튜닝" 1차',
    'vehicle': 'Hyundai Sonata <DN8> & amp',
    'engineer': '김민수',
    'notes': '첫 줄\n둘째 줄 "따옴표" 와 \\ 백슬래시\r\n탭\t끝 \x07',
    'outputRefDBFS': f32(-20), 'targetSPL': f32(85), 'inputTargetDBFS': f32(-18), 'micCalOffset': f32(3.25),
    'micCalibrated': True, 'micCalFile': 'UMIK-1 보정.txt', 'app': '0.4.6',
    'channels': [
        dict(id='fl_tw', name='앞 왼쪽 트위터', colour=0x00000000, ir=[f32(0.5)], magBits=pattern_bits(65536),
             phaseDeg=[f32(-179.5), f32(-0.0), f32(1e7)], sampleRate=48000.0, delayMs=f32(1.5), snrDb=f32(42.25), levelDb=f32(-7.5),
             polarityPositive=True, polarityCertain=True),
        dict(id='sub_l', name='Sub "L", low', colour=0xff30d158, ir=[], magBits=[], phaseDeg=[],
             sampleRate=44100.5, delayMs=f32(3.25), snrDb=f32(0.1), levelDb=f32(12.125), polarityPositive=False, polarityCertain=False),
        dict(id='ce_tw', name='Center <TW>', colour=0xff0a84ff, ir=[], magBits=[], phaseDeg=[],
             sampleRate=96000.0, delayMs=f32(2.0), snrDb=f32(30.0), levelDb=f32(0), polarityPositive=False, polarityCertain=True),
    ],
    'distortion': dict(channelName='Out 1 + 2', freqs=[f32(20), f32(1000), f32(19999.9), f32(1234567)],
                       thdPct=[f32(1.5), f32(1e-6), f32(12), f32(1e-40)], rubBuzzPct=[f32(0.25)],
                       worstThdPct=f32(12), worstThdHz=f32(19999.9), worstRubPct=f32(0.25), worstRubHz=f32(20),
                       noiseFloorPct=f32(0.0125)),
    'acoustics': dict(edtMs=f32(85.5), t20Ms=f32(120), t30Ms=f32(130.25), c50Db=f32(12.5), c80Db=f32(18),
                      d50Pct=NAN, tsMs=f32(-0.0), sti=f32(0.8125),
                      bandCentres=[f32(v) for v in (125, 250, 500, 1000, 2000, 4000)],
                      bandT20Ms=[f32(v) for v in (150, 140.5, 0, 110, 100)]),
}


def session_json(r, created_at):
    lines = []
    w = lines.append
    w('{')
    top = [('format', '1'), ('app', jstr(r['app'])), ('createdAt', jstr(created_at)),
           ('title', jstr(r['title'])), ('vehicle', jstr(r['vehicle'])), ('engineer', jstr(r['engineer'])),
           ('notes', jstr(r['notes']))]
    for k, v in top:
        w('  %s: %s,' % (jstr(k), v))
    w('  "reference": {')
    w('    "outputRefDBFS": %s,' % num(r['outputRefDBFS']))
    w('    "targetSPL": %s,' % num(r['targetSPL']))
    w('    "inputTargetDBFS": %s,' % num(r['inputTargetDBFS']))
    w('    "micCalOffset": %s,' % num(r['micCalOffset']))
    w('    "micCalibrated": %s,' % ('true' if r['micCalibrated'] else 'false'))
    w('    "micCalFile": %s' % jstr(r['micCalFile']))
    w('  },')
    w('  "channels": [')
    for i, c in enumerate(r['channels']):
        w('    {')
        w('      "id": %s,' % jstr(c['id']))
        w('      "name": %s,' % jstr(c['name']))
        w('      "colour": %s,' % jstr('%x' % c['colour']))
        w('      "sampleRate": %s,' % num(c['sampleRate']))
        w('      "delayMs": %s,' % num(c['delayMs']))
        w('      "snrDb": %s,' % num(c['snrDb']))
        w('      "levelDb": %s,' % num(c['levelDb']))
        w('      "polarityPositive": %s,' % ('true' if c['polarityPositive'] else 'false'))
        w('      "polarityCertain": %s,' % ('true' if c['polarityCertain'] else 'false'))
        w('      "ir": %s,' % jstr(floats_b64(c['ir']) if c['ir'] else ''))
        w('      "magDb": %s,' % jstr(floats_b64(bits=c['magBits']) if c['magBits'] else ''))
        w('      "phaseDeg": %s' % jstr(floats_b64(c['phaseDeg']) if c['phaseDeg'] else ''))
        w('    }' + (',' if i < len(r['channels']) - 1 else ''))
    w('  ],')

    def arr(name, values, last=False):
        if not values:
            w('    %s: []%s' % (jstr(name), '' if last else ','))
            return
        w('    %s: [' % jstr(name))
        for i, v in enumerate(values):
            w('      %s%s' % (num(v), ',' if i < len(values) - 1 else ''))
        w('    ]' + ('' if last else ','))

    d = r['distortion']
    w('  "distortion": {')
    w('    "channelName": %s,' % jstr(d['channelName']))
    arr('freqs', d['freqs']); arr('thdPct', d['thdPct']); arr('rubBuzzPct', d['rubBuzzPct'])
    for k in ('worstThdPct', 'worstThdHz', 'worstRubPct', 'worstRubHz'):
        w('    %s: %s,' % (jstr(k), num(d[k])))
    w('    "noiseFloorPct": %s' % num(d['noiseFloorPct']))
    w('  },')
    a = r['acoustics']
    w('  "acoustics": {')
    for k in ('edtMs', 't20Ms', 't30Ms', 'c50Db', 'c80Db', 'd50Pct', 'tsMs', 'sti'):
        w('    %s: %s,' % (jstr(k), num(a[k])))
    arr('bandCentres', a['bandCentres']); arr('bandT20Ms', a['bandT20Ms'], last=True)
    w('  }')
    w('}')
    return '\n'.join(lines)


def fixed(x, n):
    return format(x, '.%df' % n)


def whole(x):
    return str(int(math.trunc(x)))


def esc(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


STYLE = '''<style>
body{font-family:-apple-system,'Malgun Gothic',sans-serif;color:#1d1d1f;margin:0;padding:32px;max-width:1000px;margin:0 auto;line-height:1.6}
h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 10px;border-bottom:2px solid #007AFF;padding-bottom:6px}
.meta{color:#6e6e73;font-size:14px;margin-bottom:24px}
table{border-collapse:collapse;width:100%;margin:10px 0;font-size:14px}
th,td{border:1px solid #d2d2d7;padding:7px 10px;text-align:left}
th{background:#f5f5f7;font-weight:600}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.ok{color:#1e7b37;font-weight:600}.bad{color:#b23a2f;font-weight:600}.warn{color:#8a6100;font-weight:600}
img{max-width:100%;border:1px solid #d2d2d7;border-radius:8px;margin:8px 0}
.notes{background:#f5f5f7;border-radius:8px;padding:12px 16px;white-space:pre-wrap}
@media print{body{padding:0}h2{break-after:avoid}img{break-inside:avoid}}
</style></head><body>
'''


def html(r, dates):
    """dates: the labelled measurement and writing times, in order."""
    t = r.get('title', '')
    h = '<!DOCTYPE html>\n<html lang="ko"><head><meta charset="utf-8">\n'
    h += '<title>' + esc(t if t else 'Tolm 측정 리포트') + '</title>\n' + STYLE
    h += '<h1>' + (esc(t) if t else '차량 오디오 측정 리포트') + '</h1>\n'
    h += '<div class="meta">'
    if r.get('vehicle'):
        h += esc(r['vehicle']) + ' &middot; '
    if r.get('engineer'):
        h += '측정자 ' + esc(r['engineer']) + ' &middot; '
    h += ' &middot; '.join(esc(d) for d in dates) + ' &middot; Tolm ' + esc(r.get('app', '')) + '</div>\n'
    h += '<h2>측정 기준</h2>\n<table>\n'
    h += '<tr><th>출력 기준</th><td>' + fixed(r.get('outputRefDBFS', 0.0), 1) + ' dBFS</td><th>목표 음압</th><td>' \
         + fixed(r.get('targetSPL', 0.0), 1) + ' dB SPL</td></tr>\n'
    mic = fixed(r['micCalOffset'], 1) + ' dB 오프셋' if r.get('micCalibrated') else '없음'
    f = ' / ' + esc(r['micCalFile']) if r.get('micCalFile') else ''
    h += '<tr><th>입력 목표</th><td>' + fixed(r.get('inputTargetDBFS', 0.0), 1) + ' dBFS</td><th>마이크 보정</th><td>' \
         + mic + f + '</td></tr>\n</table>\n'
    chans = r.get('channels', [])
    if chans:
        latest = max([-1e9] + [c['delayMs'] for c in chans])
        h += '<h2>채널별 측정 결과</h2>\n<table>\n<tr><th>채널</th><th>도달 시간</th><th>추가할 지연</th><th>SNR</th><th>레벨</th><th>극성</th></tr>\n'
        for c in chans:
            d = latest - c['delayMs']
            add = '+' + fixed(d, 2) + ' ms' if d > 0.005 else '기준 (0)'
            if not c['polarityCertain']:
                cls, pol = 'warn', '판정 불가'
            elif c['polarityPositive']:
                cls, pol = 'ok', '정상'
            else:
                cls, pol = 'bad', '역상'
            h += '<tr><td>' + esc(c['name']) + '</td><td class="num">' + fixed(c['delayMs'], 2) + ' ms</td>' \
                 + '<td class="num">' + add + '</td><td class="num">' + fixed(c['snrDb'], 1) + ' dB</td>' \
                 + '<td class="num">' + (level(c) + ' dB' if level(c) else '--') + '</td>' \
                 + '<td class="' + cls + '">' + pol + '</td></tr>\n'
        h += '</table>\n<p style="font-size:13px;color:#6e6e73">‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP 지연값입니다. ' \
             '‘레벨’은 각 채널의 통과 대역 레벨로, 재생한 스윕에 대한 녹음된 응답(마이크 보정 포함)에서 읽은 값이며 가이드의 레벨 단계가 비교하는 값입니다.</p>\n'
    if 'distortion' in r:
        x = r['distortion']
        h += '<h2>왜율</h2>\n<table>\n<tr><th>최대 THD</th><td>' + fixed(x['worstThdPct'], 2) + '% @ ' + whole(x['worstThdHz']) \
             + ' Hz</td><th>Rub &amp; Buzz</th><td>' + fixed(x['worstRubPct'], 2) + '% @ ' + whole(x['worstRubHz']) + ' Hz</td></tr>\n' \
             + '<tr><th>측정 한계</th><td colspan="3">' + fixed(x['noiseFloorPct'], 3) + '% (노이즈 플로어)</td></tr>\n</table>\n'
    if 'acoustics' in r:
        a = r['acoustics']
        h += '<h2>실내 음향</h2>\n<table>\n<tr><th>EDT</th><td class="num">' + fixed(a['edtMs'] / 1000, 2) + ' s</td>' \
             + '<th>T20</th><td class="num">' + fixed(a['t20Ms'] / 1000, 2) + ' s</td>' \
             + '<th>T30</th><td class="num">' + fixed(a['t30Ms'] / 1000, 2) + ' s</td></tr>\n' \
             + '<tr><th>C50</th><td class="num">' + fixed(a['c50Db'], 1) + ' dB</td>' \
             + '<th>C80</th><td class="num">' + fixed(a['c80Db'], 1) + ' dB</td>' \
             + '<th>STI</th><td class="num">' + fixed(a['sti'], 2) + '</td></tr>\n</table>\n'
        if a['bandCentres']:
            h += '<table>\n<tr><th>밴드 (Hz)</th>'
            for c in a['bandCentres']:
                h += '<th>' + (whole(c) if c < 1000 else whole(c / 1000) + 'k') + '</th>'
            h += '</tr>\n<tr><td>T20 (s)</td>'
            for v in a['bandT20Ms']:
                h += '<td class="num">' + fixed(v / 1000, 2) + '</td>'
            h += '</tr>\n</table>\n'
    if r.get('notes'):
        h += '<h2>메모</h2>\n<div class="notes">' + esc(r['notes']) + '</div>\n'
    h += '<p style="margin-top:36px;color:#86868b;font-size:12px">Tolm - Pelvano</p>\n</body></html>\n'
    return h


def level(c):
    """A channel's level over its pass band as the reports print it, 1 decimal; empty when the
    record gives none: the golden channels give none (the first one's curve is a bit pattern
    with no pass band, the others have no curve)."""
    return fixed(c['reportLevel'], 1) if 'reportLevel' in c else ''


def csv_text(r):
    t = '\ufeff채널,도달시간(ms),추가지연(ms),SNR(dB),극성,레벨(dB)\n'
    chans = r['channels']
    latest = max([-1e9] + [c['delayMs'] for c in chans])
    for c in chans:
        pol = '판정불가' if not c['polarityCertain'] else '정상' if c['polarityPositive'] else '역상'
        t += '"' + c['name'].replace('"', '""') + '",' + fixed(c['delayMs'], 2) + ',' \
             + fixed(max(0.0, latest - c['delayMs']), 2) + ',' + fixed(c['snrDb'], 1) + ',' + pol + ',' + level(c) + '\n'
    x = r['distortion']
    t += '\n주파수(Hz),THD(%),RubBuzz(%)\n'
    for i, f in enumerate(x['freqs']):
        thd = x['thdPct'][i] if i < len(x['thdPct']) else 0.0
        rub = x['rubBuzzPct'][i] if i < len(x['rubBuzzPct']) else 0.0
        t += whole(f) + ',' + fixed(thd, 3) + ',' + fixed(rub, 3) + '\n'
    return t


def crlf(text):
    # Every line feed not already after a carriage return becomes CR LF.
    out = []
    for i, ch in enumerate(text):
        if ch == '\n' and (i == 0 or text[i - 1] != '\r'):
            out.append('\r\n')
        else:
            out.append(ch)
    return ''.join(out).encode('utf-8')


def write(name, data):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    write('golden.tolm', crlf(session_json(record, '2026-12-13T10:00:00.000+09:00')))
    write('golden.csv', crlf(csv_text(record)))
    full = dict(record, createdAt='2026-12-13T10:00:00.000+09:00')
    # The job's measurement time (the record's createdAt as "YYYY-MM-DD HH:MM") and the
    # time the report was written, 2026-12-13 09:05.
    write('golden-full.html', crlf(html(full, ['측정 2026-12-13 10:00', '작성 2026-12-13 09:05'])))
    write('golden-empty.html', crlf(html({}, ['작성 2026-12-13 09:05'])))
