#!/usr/bin/env python3
"""Writes the sample files that the README and docs/ read, kept beside this
script. Each comes from its own fixed seed, so that running it again writes
the same bytes:

- mixture.txt: 3000 values from a mixture of two normal distributions (70 %
  around 0 with sigma 1, 30 % around 4 with sigma 0.7), one value a line,
  four decimals;
- latency_ms.txt: 2000 log-normal latencies in milliseconds (median 20),
  three decimals;
- trips.csv: a week of 1500 taxi trips, one a line: the start (local time,
  no offset), the duration in minutes, the distance in km and the fare;
  a distance is left empty where the meter lost its position, and a fare
  reads NA where it was disputed;
- european.csv: a year of daily weather as pandas writes it with
  to_csv(sep=';', decimal=','): an unnamed index column, then the date,
  the temperature and the rain, in decimal commas;
- volumes.csv: a year of a share's daily trading volume, in thousands of
  shares, quoted with thousands separators ("1,036.80");
- app.log: a day of a service's log lines as Python's logging writes them
  (2026-03-02 14:36:25,123 INFO ...); not kept in the repository (a .log
  file is ignored there as output), written when this script runs;
- latency.txt: 400 request durations written with their units (12ms, 1.5s,
  250us).

temps.csv is written by hand. With --out DIR, writes the files into DIR
instead. With --check, writes nothing and exits 1 when a file beside it is
not what this script writes (app.log is checked only when it is there)."""
import datetime
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = "--check" in sys.argv[1:]
OUT = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv[1:-1] else HERE
# Written each time, never kept in the repository.
UNSHIPPED = {"app.log"}
differing = []


def write(name, text):
    path = os.path.join(OUT, name)
    if CHECK:
        if name in UNSHIPPED and not os.path.exists(path):
            return
        with open(path, encoding="utf-8", newline="") as f:
            if f.read() != text:
                differing.append(name)
        return
    with open(path, "w", newline="\n") as f:
        f.write(text)
    print(f"wrote {path}")


def mixture():
    rng = random.Random(20261222)
    lines = []
    for _ in range(3000):
        if rng.random() < 0.7:
            x = rng.gauss(0.0, 1.0)
        else:
            x = rng.gauss(4.0, 0.7)
        lines.append(f"{x:.4f}")
    write("mixture.txt",
          "# 3000 values: 70% N(0, 1) and 30% N(4, 0.7), seed 20261222\n"
          + "\n".join(lines) + "\n")


def latency_ms():
    rng = random.Random(20261224)
    write("latency_ms.txt",
          "".join(f"{rng.lognormvariate(3.0, 0.9):.3f}\n" for _ in range(2000)))


# Trips an hour, Monday to Sunday: two rush hours on weekdays, late nights at
# the weekend.
WEEKDAY = [2, 1, 1, 1, 2, 4, 9, 16, 18, 11, 9, 10, 12, 11, 10, 11, 14, 18, 17,
           13, 10, 8, 6, 4]
WEEKEND = [8, 7, 5, 3, 2, 2, 3, 4, 6, 8, 10, 12, 13, 12, 12, 11, 11, 12, 13,
           13, 12, 12, 11, 10]


def trips():
    rng = random.Random(20270103)
    monday = datetime.datetime(2026, 3, 2)
    hours = []
    for day in range(7):
        for hour, weight in enumerate(WEEKEND if day >= 5 else WEEKDAY):
            hours.append((monday + datetime.timedelta(days=day, hours=hour), weight))
    starts = []
    for hour, _ in rng.choices(hours, weights=[w for _, w in hours], k=1500):
        starts.append(hour + datetime.timedelta(seconds=rng.randrange(3600)))
    starts.sort()
    rows = ["start,duration_min,distance_km,fare"]
    for start in starts:
        minutes = max(2.0, rng.lognormvariate(math.log(14.0), 0.55))
        rush = start.weekday() < 5 and start.hour in (7, 8, 17, 18)
        speed = rng.uniform(12.0, 22.0) if rush else rng.uniform(18.0, 34.0)  # km/h
        km = minutes / 60.0 * speed
        fare = 3.0 + 1.8 * km + 0.35 * minutes
        if rng.random() < 0.1:  # an airport run: a flat fare
            km = rng.uniform(24.0, 31.0)
            minutes = km / speed * 60.0
            fare = 55.0
        distance = "" if rng.random() < 0.02 else f"{km:.2f}"
        fare_text = "NA" if rng.random() < 0.01 else f"{round(fare * 20) / 20:.2f}"
        rows.append(f"{start:%Y-%m-%d %H:%M:%S},{minutes:.1f},{distance},{fare_text}")
    write("trips.csv", "\n".join(rows) + "\n")


def european():
    rng = random.Random(20270104)
    rows = [";date;temp;rain"]
    day = datetime.date(2025, 1, 1)
    for i in range(365):
        temp = 10.0 - 9.0 * math.cos(2 * math.pi * (i - 15) / 365) + rng.gauss(0.0, 2.5)
        rain = 0.0 if rng.random() < 0.55 else rng.expovariate(1 / 4.0)
        temp_text = f"{temp:.1f}".replace(".", ",")
        rain_text = f"{rain:.1f}".replace(".", ",")
        rows.append(f"{i};{day + datetime.timedelta(days=i)};{temp_text};{rain_text}")
    write("european.csv", "\n".join(rows) + "\n")


def volumes():
    rng = random.Random(20270105)
    rows = ["Date,Volume"]
    day = datetime.date(2025, 1, 2)
    while day.year == 2025:
        if day.weekday() < 5:
            volume = rng.lognormvariate(math.log(2400.0), 0.45)
            rows.append(f'{day},"{volume:,.2f}"')
        day += datetime.timedelta(days=1)
    write("volumes.csv", "\n".join(rows) + "\n")


def app_log():
    rng = random.Random(20270106)
    t = datetime.datetime(2026, 3, 2, 6, 0, 0)
    lines = []
    while t.day == 2:
        # Busier in working hours: a shorter wait between requests.
        busy = 9 <= t.hour < 18
        t += datetime.timedelta(milliseconds=rng.randrange(90000 if busy else 400000))
        if t.day != 2:
            break
        level = "WARN" if rng.random() < 0.05 else "INFO"
        ms = rng.lognormvariate(math.log(40.0), 0.7)
        stamp = f"{t:%Y-%m-%d %H:%M:%S},{t.microsecond // 1000:03d}"
        lines.append(f"{stamp} {level} request done in {ms:.0f}ms")
    write("app.log", "\n".join(lines) + "\n")


def latency():
    rng = random.Random(20270107)
    lines = []
    for _ in range(400):
        ms = rng.lognormvariate(math.log(40.0), 1.4)
        if ms < 1.0:
            lines.append(f"{ms * 1000:.0f}us")
        elif ms < 1000.0:
            lines.append(f"{ms:.1f}ms")
        else:
            lines.append(f"{ms / 1000:.2f}s")
    write("latency.txt", "\n".join(lines) + "\n")


if __name__ == "__main__":
    mixture()
    latency_ms()
    trips()
    european()
    volumes()
    app_log()
    latency()
    for name in differing:
        print(f"{name} is not what make_sample.py writes; run it again")
    sys.exit(1 if differing else 0)
