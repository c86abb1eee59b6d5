#!/usr/bin/env python3
"""Writes the crafted inputs that the engine tests and the fuzz runs replay.

Each file is a small case of an input from outside that once crashed, hung, took too long
or too much memory, or was read wrongly: audio files (audio/), microphone calibration files
(calibration/), settings files (settings/), update-server replies (update/) and session
files (session/). It also
writes the seed inputs of the fuzz targets (fuzz/corpus/<target>/). Run it again after a
change; the outputs are committed.

    python3 tests/data/hostile/make_hostile_inputs.py
"""
import base64
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", "..", ".."))


def b64_floats(values):
    return base64.b64encode(struct.pack("<%df" % len(values), *values)).decode("ascii")


def put(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def chunk(tag, payload, declared=None):
    size = len(payload) if declared is None else declared
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", size) + payload + pad


def fmt_pcm(channels, rate, bits=16, fmt_tag=1):
    align = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", fmt_tag, channels, rate & 0xFFFFFFFF,
                                      (rate * align) & 0xFFFFFFFF, align & 0xFFFF, bits))


def riff(*chunks, declared=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if declared is None else declared) + body


def pcm16(samples):
    return b"".join(struct.pack("<h", max(-32768, min(32767, int(s * 32767)))) for s in samples)


def tone(n, hz=1000.0, rate=48000, amp=0.5):
    return [amp * math.sin(2 * math.pi * hz * i / rate) for i in range(n)]


def wav16(channels, rate, frames):
    data = pcm16([s for s in tone(frames) for _ in range(channels)])
    return riff(fmt_pcm(channels, rate), chunk(b"data", data))


# --- FLAC, written by hand (verbatim subframes) ------------------------------------------
def crc8(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c


def crc16(data):
    c = 0
    for b in data:
        c ^= b << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x8005) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c


def streaminfo(channels, rate, total, block=64, last=False):
    v = (block << 64 + 48) | (block << 48 + 48) | (rate << 44) | ((channels - 1) << 41) | (15 << 36) | total
    body = v.to_bytes(18, "big") + bytes(16)
    return bytes([(0x80 if last else 0) | 0]) + (34).to_bytes(3, "big") + body


def flac_frame(number, channels, samples_per_channel):
    n = len(samples_per_channel[0])
    head = bytes([0xFF, 0xF8, (0x6 << 4) | 0xA, ((channels - 1) << 4) | (0x4 << 1), number, n - 1])
    head += bytes([crc8(head)])
    body = b""
    for ch in range(channels):
        body += b"\x02" + b"".join(struct.pack(">h", int(s * 32767)) for s in samples_per_channel[ch])
    frame = head + body
    return frame + struct.pack(">H", crc16(frame))


def flac(channels, frames_of_64, extra_blocks=b"", declared_channels=None, declared_total=None):
    total = 64 * frames_of_64 if declared_total is None else declared_total
    info = streaminfo(declared_channels or channels, 48000, total, last=not extra_blocks)
    out = b"fLaC" + info + extra_blocks
    t = tone(64 * frames_of_64)
    for k in range(frames_of_64):
        out += flac_frame(k, channels, [t[k * 64:(k + 1) * 64]] * channels)
    return out


# --- AIFF --------------------------------------------------------------------------------
def ext80(x):
    e = int(math.floor(math.log2(x)))
    return struct.pack(">HQ", 16383 + e, int(x / 2 ** e * 2 ** 63))


def aiff(channels, rate, frames, extra=b""):
    comm = struct.pack(">hIh", channels, frames, 16) + ext80(rate)
    data = b"".join(struct.pack(">h", int(s * 32767)) for s in tone(frames) for _ in range(channels))
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + extra + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


# --- MP3 with its global gain raised to the top ------------------------------------------
def loud_mp3(seed_mp3):
    """Sets global_gain of every granule of every MPEG-1 layer III mono frame to 255."""
    data = bytearray(seed_mp3)
    i = 0
    rates = [44100, 48000, 32000]
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    while i + 4 < len(data):
        if data[i] == 0xFF and (data[i + 1] & 0xFE) == 0xFA:
            br = kbps[data[i + 2] >> 4] if (data[i + 2] >> 4) < 15 else 0
            sr = rates[(data[i + 2] >> 2) & 3] if ((data[i + 2] >> 2) & 3) < 3 else 0
            if br and sr:
                length = 144000 * br // sr + ((data[i + 2] >> 1) & 1)
                side = i + 4
                bits = int.from_bytes(data[side:side + 17], "big")
                nbits = 17 * 8
                for gr in range(2):  # mono: 9 + 5 + 4 bits, then 59 bits per granule
                    pos = 18 + gr * 59 + 12 + 9
                    shift = nbits - pos - 8
                    bits = (bits & ~(0xFF << shift)) | (0xFF << shift)
                data[side:side + 17] = bits.to_bytes(17, "big")
                i += length
                continue
        i += 1
    return bytes(data)


# --- Sweep records for fuzz/SweepImportFuzzer.cpp ------------------------------------------
def sweep_record(id_index, rate, mag, flags=3, delay=1.5, snr=40.0):
    phase = [(37.0 * k) % 360.0 - 180.0 for k in range(len(mag))]
    ir = [0.0] * 64
    ir[5] = 1.0
    head = struct.pack("<BdffBHHH", id_index, rate, delay, snr, flags, len(ir), len(mag), len(phase))
    return head + struct.pack("<%df" % len(ir), *ir) + struct.pack("<%df" % len(mag), *mag) \
        + struct.pack("<%df" % len(phase), *phase)


def main():
    audio = os.path.join(here, "audio")
    put(audio, "rate-2e9.wav", wav16(1, 2000000000, 64))
    put(audio, "rate-1.6e9.wav", wav16(2, 1600000000, 64))
    put(audio, "rate-zero.wav", wav16(1, 0, 64))
    put(audio, "rate-1000.wav", wav16(1, 1000, 64))
    put(audio, "channels-5000.wav", riff(fmt_pcm(5000, 48000), chunk(b"data", bytes(5000 * 2 * 4))))
    put(audio, "channels-3000-frame-6000-bytes.wav", riff(fmt_pcm(3000, 48000), chunk(b"data", bytes(3000 * 2 * 2))))
    put(audio, "channels-9.wav", wav16(9, 48000, 256))
    put(audio, "bext-4gb-20-bytes.wav", b"RIFF" + struct.pack("<I", 12) + b"WAVEbext" + struct.pack("<I", 0xFFFFFFF0))
    for tag in (b"bext", b"smpl", b"inst", b"cue ", b"axml", b"LIST"):
        name = tag.decode().strip()
        put(audio, "chunk-%s-huge.wav" % name,
            riff(fmt_pcm(1, 48000), tag + struct.pack("<I", 0xFFFFFF00) + bytes(3600)))
    put(audio, "data-size-huge.wav", riff(fmt_pcm(1, 48000), chunk(b"data", pcm16(tone(256)), declared=0xFFFFFFF0)))
    put(audio, "fmt-block-align-zero.wav",
        riff(chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 48000, 0, 0, 16)), chunk(b"data", bytes(1024))))
    put(audio, "fmt-bits-zero.wav",
        riff(chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 0)), chunk(b"data", bytes(1024))))
    loud = struct.pack("<%df" % 512, *([7e8, -7e8] * 256))
    put(audio, "float-7e8.wav", riff(fmt_pcm(1, 48000, 32, 3), chunk(b"data", loud)))
    put(audio, "float-nan.wav", riff(fmt_pcm(1, 48000, 32, 3), chunk(b"data", struct.pack("<f", float("nan")) * 512)))
    put(audio, "aiff-cate.aiff", aiff(1, 48000, 256, b"CATE" + struct.pack(">I", 7) + b"\xff" * 7 + b"\0"))
    put(audio, "aiff-rate-1e12.aiff", aiff(1, 1e12, 64))
    put(audio, "aiff-channels-4000.aiff", aiff(4000, 48000, 1))
    put(audio, "flac-second-streaminfo.flac",
        flac(2, 8, extra_blocks=streaminfo(1, 48000, 0, last=True)))
    put(audio, "flac-channels-change.flac", flac(1, 8, declared_channels=2))
    put(audio, "flac-total-zero.flac", flac(1, 8, declared_total=0))
    put(audio, "flac-total-huge.flac", flac(1, 8, declared_total=(1 << 36) - 1))
    put(audio, "flac-cut.flac", flac(2, 8)[:200])

    # A file whose first second is ordinary and whose values then jump to 7e8: it opens,
    # and stops while it plays.
    later = struct.pack("<%df" % 49000, *([0.1] * 48800 + [7e8, -7e8] * 100))
    put(audio, "float-7e8-after-one-second.wav", riff(fmt_pcm(1, 48000, 32, 3), chunk(b"data", later)))

    calibration = os.path.join(here, "calibration")
    put(calibration, "bom-only.txt", b"\xef\xbb\xbf")
    put(calibration, "bom-and-one-byte.txt", b"\xef\xbb\xbf2")
    good_lines = "20 -0.5\n1000 0.75\n10000 1.25\n20000 -2.75\n"
    # A sign and an overlong "A" (C1 81) before a second token once overflowed the heap.
    put(calibration, "overlong-utf8-after-sign.txt", b"20 0\n+\xc1\x81 1\n-\xc1\x81\xc1\x81 2\n1000 0\n")
    put(calibration, "overlong-utf8-after-sign-and-curve.txt",
        b"+\xc1\x81 1\n-\xe0\x80\x80 2\n+\xed\xa0\x80 3\n" + good_lines.encode())
    # One token of 100 KB took 25 s to parse (quadratic); a line is now at most 1 KB.
    put(calibration, "long-token-100kb.txt", good_lines + "1" * 100000 + " 0\n")
    put(calibration, "sensitivity-1e400.txt", "* Sens Factor =1e400dB\n" + good_lines)
    put(calibration, "sensitivity-4e38.txt", "\"Sens Factor = 4e38 dB\"\n" + good_lines)
    # Read as something else or left out without a word: "1.000,5" as 1.0005 Hz, a deviation
    # over 60 dB dropped and interpolated over, the phase column read as the level, a
    # frequency given twice refused with the general message.
    put(calibration, "thousands-separators.txt", "20;0\n100;0\n1.000,5;-0,5\n10.000;0\n20.000;1\n")
    put(calibration, "deviation-over-60-db.txt", "20 -0.5\n1000 0.75\n5000 75\n10000 1.25\n20000 -2.75\n")
    put(calibration, "repeated-frequency.txt", good_lines + "1000 0.5\n")
    put(calibration, "columns-freq-phase-db.txt", "Freq Phase dB\n20 0 -0.5\n1000 -45 0.75\n10000 -20 -2\n20000 -90 -2.75\n")
    # Numbers JUCE misread and strtod reads right: 0e400 is 0 (the line stays), 0.001e310 is
    # 1e307 (a deviation out of range: the file is refused there), 1000 digits are out of range.
    put(calibration, "numbers-strtod-reads.txt",
        "20 0e400\n100 0.001e310\n" + "1" * 1000 + " 0\n1000 0.000000000000000000000000000000000000001e39\n"
        "10000 1.25\n20000 -2.75\n")

    numbers = os.path.join(here, "numbers")
    put(numbers, "zero-e400.txt", "0e400")
    put(numbers, "0.001e310.txt", "0.001e310")
    put(numbers, "1100-digits.txt", "1" * 1100)
    put(numbers, "leading-zeros-after-point.txt", "0." + "0" * 30 + "123456789012345678901234567890")
    put(numbers, "exponent-overflow.txt", "1e99999999999")
    put(numbers, "subnormal.txt", "4.9406564584124654e-324")
    put(numbers, "overlong-after-sign.txt", b"+\xc1\x81 1")

    settings = os.path.join(here, "settings")
    good = ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
            '  <VALUE name="outputRefDBFS" val="-12.5"/>\n</PROPERTIES>\n')
    put(settings, "invalid-utf8-in-value.settings", good.encode().replace(b"-12.5", b"-12\xff\xfe"))
    put(settings, "invalid-utf8-truncated.settings", good.encode()[:60] + b"\xe2\x82")
    put(settings, "invalid-utf8-in-tag.settings", b'<PROPERTIES><VALUE name="a\xc3" val="\xed\xa0\x80"/></PR\xf8')
    put(settings, "overlong-utf8.settings", good.encode().replace(b"<PROPERTIES>", b"<PROPERTIES\xc0\xbe"))
    put(settings, "unclosed.settings", b"<PROPERTIES><VALUE name=\"targetSPL\" val=\"")
    put(settings, "deep.settings", b"<PROPERTIES>" + b"<a>" * 20000)
    put(settings, "binary-magic.settings", b"PROP" + struct.pack("<i", 0x7FFFFFFF) + b"x" * 16)
    put(settings, "gzip-magic.settings", b"CPRP" + bytes(64))
    put(settings, "not-numbers.settings",
        '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
        '  <VALUE name="outputRefDBFS" val="abc"/>\n  <VALUE name="targetSPL" val=""/>\n'
        '  <VALUE name="micRefSPL" val="9x"/>\n  <VALUE name="micCalOffset" val="inf"/>\n'
        '  <VALUE name="inputTargetDBFS" val="n/a"/>\n</PROPERTIES>\n')

    update = os.path.join(here, "update")
    put(update, "bom-only.json", b"\xef\xbb\xbf")
    put(update, "utf16-bom-odd.json", b"\xff\xfe{")
    put(update, "deep.json", b"[" * 5000)
    put(update, "invalid-utf8.json", b'{"ok":true,"version":"9.\xff\xfe","title":{"ko":"\xed\xa0\x80"}}')

    # Imported sweep records (the layout of fuzz/SweepImportFuzzer.cpp): absurd sample
    # rates and a bin of +3100 dB once gave a score that was not a number and display
    # curves that were not finite.
    sweep = os.path.join(here, "sweep")
    put(sweep, "rate-1e100.rec", sweep_record(0, 1e100, [0.0] * 512))
    put(sweep, "rate-1e-40.rec", sweep_record(0, 1e-40, [0.0] * 512, flags=2 | 4 | (4 << 4)))
    put(sweep, "bin-3100-db.rec", sweep_record(1, 48000.0, [0.0] * 100 + [3100.0] + [0.0] * 411, flags=2 | (1 << 4)))
    put(sweep, "bin-nan.rec", sweep_record(1, 48000.0, [0.0] * 100 + [float("nan")] + [0.0] * 411, flags=2 | (1 << 4)))

    session = os.path.join(here, "session")
    put(session, "deep.tolm", '{"format":1,"x":' + "[" * 10000 + "]" * 10000 + "}")
    put(session, "exponent-400-digits.tolm", '{"format":1,"x":1e' + "9" * 400 + "}")
    put(session, "whole-number-20-digits.tolm", '{"format":1,"x":' + "9" * 20 + "}")
    put(session, "minus-infinity.tolm", '{"format":1,"channels":[{"delayMs":-Infinity}]}')
    put(session, "minus-alone.tolm", '{"format":1,"x":-}')
    put(session, "nan.tolm", '{"format":1,"channels":[{"snrDb":NaN}]}')
    put(session, "zero-byte.tolm", b'{"format":1,"title":"a\0b"}')
    put(session, "surrogate-escape.tolm", '{"format":1,"title":"\\ud800"}')
    put(session, "invalid-utf8.tolm", b'{"format":1,"title":"\xc1\x81\xed\xa0\x80"}')
    put(session, "sample-rates.tolm", '{"format":1,"channels":[{"sampleRate":0},{"sampleRate":-1},{"sampleRate":1e300},'
        '{"sampleRate":1e999},{"sampleRate":"1e99999999999"}]}')
    put(session, "base64-odd.tolm", '{"format":1,"channels":[{"ir":"AAAAPwAA","magDb":"A","phaseDeg":"====AAAA"}]}')

    # Number tokens that are not JSON (Python's json refuses each) once read as the number
    # they start with; numbers longer than one of the reader's 64 kB fills once read from
    # their tail; an exponent at the end of the int64 range once overflowed.
    def one_channel(rate, extra=""):
        return ('{"format":1,"createdAt":"2026-12-01T10:00:00.000+09:00"' + extra + ',"channels":[{"id":"fl_tw","name":"FL TW",'
                '"sampleRate":' + rate + ',"magDb":"' + b64_floats([-6.0, -6.5, -7.0]) + '","phaseDeg":"'
                + b64_floats([0.0, -10.0, -20.0]) + '"}]}')
    put(session, "number-two-exponents.tolm", one_channel("48000ee999"))
    put(session, "number-minus-inside.tolm", one_channel("1-1e999"))
    put(session, "number-minus-exponent.tolm", one_channel("-e999"))
    put(session, "number-two-points.tolm", one_channel("1.5.5e999"))
    put(session, "number-leading-zeros.tolm", one_channel("0" * 301 + "1"))
    put(session, "number-long-fraction.tolm", one_channel("44100." + "0" * (70000 - 11) + "96000"))
    put(session, "number-long-one.tolm", one_channel("48000", ',"reference":{"targetSPL":1.' + "0" * 70000 + "}"))
    put(session, "number-long-integer.tolm", one_channel("48000", ',"reference":{"targetSPL":1' + "0" * 70000 + "e-70000}"))
    put(session, "number-exponent-int64.tolm", one_channel("48000", ',"reference":{"targetSPL":100e9223372036854775807,'
                                                                    '"micCalOffset":0.05e-9223372036854775807}'))
    # Within the guard's size and value count, but a record of its own for each.
    put(session, "channels-1m-empty.tolm", '{"format":1,"channels":[' + ",".join(["{}"] * 1048000) + "]}")

    # Channels whose curves the time-alignment screen would not take: named, never lost
    # without a word.
    good = '"magDb":"' + b64_floats([-6.0, -6.5, -7.0]) + '","phaseDeg":"' + b64_floats([0.0, -10.0, -20.0]) + '"'
    damaged = b64_floats([-6.0, -6.5, -7.0])
    damaged = damaged[:5] + "*" + damaged[6:]
    put(session, "channels-damaged-curves.tolm",
        '{"format":1,"createdAt":"2026-12-01T10:00:00.000+09:00","channels":['
        '{"id":"fl_tw","name":"FL TW",' + good + '},'
        '{"id":"fl_wf","name":"FL WF","magDb":"' + b64_floats([-6.0, -6.5, -7.0]) + '","phaseDeg":"' + b64_floats([0.0, -10.0]) + '"},'
        '{"id":"fr_tw","name":"FR TW","magDb":"' + damaged + '","phaseDeg":"' + b64_floats([0.0, -10.0, -20.0]) + '"},'
        '{"id":"fr_wf","name":"FR WF","magDb":"' + b64_floats([-6.0, 301.0, -7.0]) + '","phaseDeg":"' + b64_floats([0.0, -10.0, -20.0]) + '"},'
        '{"id":"sub_l","name":"Sub L","magDb":"' + b64_floats([-6.0, -6.5, -7.0]) + '","phaseDeg":"' + b64_floats([0.0, -10.0, -20.0])[:-1] + '"},'
        '{"id":"sub_r","name":"Sub R","levelDb":400,"ir":"' + damaged + '",' + good + '}]}')

    # Channels with no magnitude and no phase at all (the members missing, or empty, beside
    # an impulse response): the time-alignment screen shows their delays and polarities,
    # and the summary and the next save once left them out.
    put(session, "channels-without-curves.tolm",
        '{"format":1,"createdAt":"2026-12-01T10:00:00.000+09:00","channels":['
        '{"id":"fl_tw","name":"FL TW","delayMs":1.5,"snrDb":40,' + good + '},'
        '{"id":"sub_l","name":"Sub L","sampleRate":44100,"delayMs":3.25,"snrDb":20.5,"levelDb":-4.5,'
        '"polarityPositive":false,"polarityCertain":false},'
        '{"id":"ce_tw","name":"Center TW","delayMs":2,"snrDb":30,"polarityPositive":false,"polarityCertain":true,'
        '"ir":"' + b64_floats([0.0, 1.0, 0.5]) + '","magDb":"","phaseDeg":""}]}')

    # Seeds of the fuzz targets: ordinary inputs to start from.
    corpus = os.path.join(root, "fuzz", "corpus")
    put(os.path.join(corpus, "number_text"), "plain.txt", "-12.5")
    put(os.path.join(corpus, "number_text"), "exponent.txt", " +1.25E-3 dB")
    put(os.path.join(corpus, "number_text"), "point.txt", ".5\n")
    put(os.path.join(corpus, "sweep_import"), "two.rec",
        sweep_record(0, 48000.0, [-3.0 + 0.01 * k for k in range(512)], flags=3 | (2 << 4))
        + sweep_record(3, 96000.0, [1.0] * 256, flags=1 | 4))
    put(os.path.join(corpus, "audio_file"), "tone.wav", wav16(2, 48000, 256))
    put(os.path.join(corpus, "audio_file"), "tone-mono-44k.wav", wav16(1, 44100, 128))
    put(os.path.join(corpus, "audio_file"), "tone.aiff", aiff(2, 48000, 128))
    put(os.path.join(corpus, "audio_file"), "tone.flac", flac(2, 4))
    put(os.path.join(corpus, "audio_file"), "float.wav",
        riff(fmt_pcm(1, 48000, 32, 3), chunk(b"data", struct.pack("<128f", *tone(128)))))
    mp3 = os.path.join(here, "tone.mp3")
    if os.path.exists(mp3):
        with open(mp3, "rb") as f:
            seed = f.read()
        put(os.path.join(corpus, "audio_file"), "tone.mp3", seed)
        put(audio, "mp3-global-gain-255.mp3", loud_mp3(seed))
    # Not written here: audio/mp3-short-read.mp3 (tone.mp3 with a few bytes changed: its
    # first read ends early) and audio/mp3-damaged-after-one-second.mp3 (tone.mp3 twelve
    # times, bytes of a late frame changed: a read past the first second ends early), both
    # found by mutating tone.mp3 until libsndfile read short; and wisdom/, FFTW's own output.

    put(os.path.join(corpus, "calibration"), "plain.txt",
        '"Sens Factor =-1.23dB, SERNO: 1234"\n20 1.5\n1000 0\n10000 -2\n20000 -3.5\n')
    put(os.path.join(corpus, "calibration"), "csv.txt", "Freq,dB\n20,1.5\n1000,0\n10000,-2\n20000,-3.5\n")
    put(os.path.join(corpus, "calibration"), "semicolon-comma.txt",
        "* Sens Factor =-1,25dB\n20,00;-0,50\n1000,00;0,00\n10000,00;1,25\n20000,00;-2,75\n")
    put(os.path.join(corpus, "calibration"), "tabs.txt", "20\t1.5\t0\n1000\t0\t0\n10000\t-2\t0\n20000\t-3.5\t0\n")
    put(os.path.join(corpus, "settings"), "good.settings", good)
    put(os.path.join(corpus, "settings"), "full.settings",
        '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
        '  <VALUE name="outputRefDBFS" val="-20.0"/>\n  <VALUE name="targetSPL" val="85.0"/>\n'
        '  <VALUE name="micRefSPL" val="94.0"/>\n  <VALUE name="micCalOffset" val="120.5"/>\n'
        '  <VALUE name="micCalibrated" val="1"/>\n  <VALUE name="inputTargetDBFS" val="-18.0"/>\n'
        '  <VALUE name="micInputChannel" val="1"/>\n  <VALUE name="micCalPath" val="/tmp/mic.txt"/>\n'
        '</PROPERTIES>\n')
    put(os.path.join(corpus, "update_reply"), "reply.json",
        '{"ok":true,"version":"0.4.7","date":"2024-05-01","page":"https://example.invalid/d",'
        '"title":{"ko":"업데이트","en":"Update"},"notes":[{"ko":"수정","en":"Fixes"}]}')
    put(os.path.join(corpus, "update_reply"), "versions.txt", "0.4.6\n0.4.10.1")
    put(os.path.join(corpus, "session"), "small.tolm",
        '{\r\n  "format": 1,\r\n  "app": "0.4.6",\r\n  "createdAt": "2026-12-13T10:00:00.000+09:00",\r\n'
        '  "title": "\uc18c\ub098\ud0c0",\r\n  "vehicle": "",\r\n  "engineer": "",\r\n  "notes": "a\\nb",\r\n'
        '  "reference": {\r\n    "outputRefDBFS": -20.0,\r\n    "targetSPL": 85.0,\r\n    "inputTargetDBFS": -18.0,\r\n'
        '    "micCalOffset": 0.0,\r\n    "micCalibrated": false,\r\n    "micCalFile": ""\r\n  },\r\n'
        '  "channels": [\r\n    {\r\n      "id": "fl_tw",\r\n      "name": "FL TW",\r\n      "colour": "ff30d158",\r\n'
        '      "sampleRate": 48000.0,\r\n      "delayMs": 1.5,\r\n      "snrDb": 42.25,\r\n'
        '      "polarityPositive": true,\r\n      "polarityCertain": false,\r\n      "ir": "AAAAPwAAgL8=",\r\n'
        '      "magDb": "AACAPw==",\r\n      "phaseDeg": ""\r\n    }\r\n  ],\r\n'
        '  "distortion": {\r\n    "channelName": "Out 1",\r\n    "freqs": [\r\n      20.0,\r\n      1.234567e6\r\n    ],\r\n'
        '    "thdPct": [\r\n      1.5\r\n    ],\r\n    "rubBuzzPct": [],\r\n    "worstThdPct": 1.5,\r\n'
        '    "worstThdHz": 20.0,\r\n    "worstRubPct": 0.0,\r\n    "worstRubHz": 0.0,\r\n    "noiseFloorPct": 1.0e-6\r\n  },\r\n'
        '  "acoustics": {\r\n    "edtMs": 85.5,\r\n    "t20Ms": 120.0,\r\n    "t30Ms": null,\r\n    "c50Db": 12.5,\r\n'
        '    "c80Db": 18.0,\r\n    "d50Pct": 94.5,\r\n    "tsMs": 11.0,\r\n    "sti": 0.8125,\r\n'
        '    "bandCentres": [\r\n      125.0\r\n    ],\r\n    "bandT20Ms": [\r\n      150.0\r\n    ]\r\n  }\r\n}')


if __name__ == "__main__":
    main()
