"""Settings every front end must refuse, as the module interface refuses them:
out of range, the wrong kind, a rule between settings broken. One table for
the SCPI server, the web panel's JSON API, the Tango server and the Python
module; each sends the value its own way and finds the words (the key, the
value, the range the table gives) in its refusal, and the module receives
nothing.

Each row: the module's serial number on the bus of BUS_TEXT, the setting's
key, its SCPI header, its Tango attribute, the value (an int or a float where
the setting takes a number, else text) and the words of the refusal."""
import os

# The built-in bus's five modules, and the test-only family's when the build
# has it (KAVEX_TEST_FAMILY: the suites are told through the environment).
TEST_FAMILY = os.environ.get("KAVEX_TEST_FAMILY", "") == "1"
TST_LINE = "module pid=0x7E57 cat=0 subcat=0 aux=0 sn=6 name=TST100 alias=TST\n"

# The built-in bus as a bus file (the date as the built-in modules have it).
BUS_TEXT = "".join(
    "module pid=%s cat=%d subcat=%d aux=0 sn=%d name=%s alias=%s date=2009-03-07\n" % row
    for row in [("0x100", 2, 2, 1, "AWG620", "AWG"), ("0x101", 3, 1, 2, "DSM737", "DSM"),
                ("0x101", 4, 3, 3, "DSM526", "DSM2"), ("0x101", 6, 0, 4, "SYN841", "SYN"),
                ("0x002", 7, 0, 5, "WM455", "WM")]) + (TST_LINE if TEST_FAMILY else "")

FAMILIES = {1: "AWG", 2: "DSM", 3: "DSM2", 4: "SYN", 5: "WM"}
if TEST_FAMILY:
    FAMILIES[6] = "TST"

ROWS = [
    # AWG: out of range, a code no style has, the wrong kind, a rule.
    (1, "code", "CODE", "Code", "999", ["code", "999", "0..512"]),
    (1, "code", "CODE", "Code", "squiggle", ["squiggle", "sine, sin_ab"]),
    (1, "data_length", "DATA:LENG", "DataLength", 0, ["data_length 0 is out of range: 1..16777216"]),
    (1, "delay", "DEL", "Delay", -1, ["delay takes a number 0..16777216", "'-1'"]),
    (1, "sine.freq", "SINE:FREQ", "SineFreq", 5e9,
     ["sine.freq", "is out of range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)"]),
    (1, "clock", "CLOC", "Clock", 5e10, ["clock", "is out of range: Hz, 1 MHz..12.799 GHz"]),
    (1, "marker1_width", "MARK1:WIDT", "Marker1Width", 6,
     ["marker1_width 6 is finer than one memory word", "4 samples"]),
    # DSM: a word beyond 32 bits, a frequency at or above the clock.
    (2, "chirp1", "CHIR1", "Chirp1", 0x200000000, ["chirp1 8589934592 is out of range: 0..0xFFFFFFFF"]),
    (2, "start_frequency", "STAR:FREQ", "StartFrequency", 3e9,
     ["start_frequency", "is out of range: Hz, 0 <= f < clock (2 GHz)"]),
    # DSM2: the bytes its registers keep.
    (3, "reset_t1", "RES:T1", "ResetT1", 256, ["reset_t1 256 is out of range: 0..255"]),
    (3, "marker_width", "MARK:WIDT", "MarkerWidth", 300, ["marker_width 300 is out of range: 0..255"]),
    # SYN: a 12-bit phase code, a 32-bit frequency code.
    (4, "phase_code_a", "PHAS:CODE:A", "PhaseCodeA", 70000, ["phase_code_a 70000 is out of range: 0..0xFFF"]),
    (4, "freq_code_b", "FREQ:CODE:B", "FreqCodeB", 0x100000000,
     ["freq_code_b 4294967296 is out of range: 0..0xFFFFFFFF"]),
    # WM: a divisor of 0, a table it does not play, a 2-bit select.
    (5, "freq_b", "FREQ:B", "FreqB", 0, ["freq_b 0 is out of range: 1..0xFFFFFFFF"]),
    (5, "style", "STYL", "Style", "pulse", ["style takes sine, ramp, not 'pulse'"]),
    (5, "sel", "SEL", "Sel", 4, ["sel 4 is out of range: 0..3"]),
]
if TEST_FAMILY:
    ROWS += [
        (6, "length", "LENG", "Length", 0, ["length 0 is out of range: 1..256"]),
        (6, "level", "LEV", "Level", 300, ["level 300 is out of range: 0..255"]),
        (6, "shape", "SHAP", "Shape", "triangle", ["shape takes ramp, square, not 'triangle'"]),
        (6, "rate", "RATE", "Rate", 2e7, ["rate", "is out of range: Hz, 1 kHz..10 MHz"]),
        # The rule: a period no longer than the samples written.
        (6, "period", "PER", "Period", 100, ["period 100 is longer than the length 64"]),
    ]


def row_id(row):
    return "%s-%s-%s" % (FAMILIES[row[0]], row[1], row[4])
