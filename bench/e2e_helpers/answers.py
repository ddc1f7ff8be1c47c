#!/usr/bin/env python3
"""Writes the answers that bench/e2e serves, into the directory given as the one argument.

realistic.json  about 175,000 items shaped like the service's x/search items, a little under 64 MiB
dense.json      about 33.5 million one-digit items, a little under 64 MiB
small.json      the realistic kind of answer, a little under 1 MiB
status.json     a status answer of a few hundred bytes

Each data answer's meta carries a request id of the kind the server also sends in its header.
The output is the same on every run, so figures of different runs measure the same bytes.
"""

import json
import os
import random
import sys

MIB = 1 << 20
# The client refuses a body over 64 MiB decoded; the margin leaves room for the closing members.
CAP = 64 * MIB
MARGIN = 16 * 1024

WORDS = (
    "river signal maple orbit harvest lantern quiet copper meadow pixel thunder cobalt garden "
    "summit velvet harbor ember glacier willow canyon echo falcon marble nectar prairie quartz "
    "saffron tundra violet zephyr beacon cinder drift fable grove hollow island juniper kettle "
    "lagoon cats weather tonight release update thread"
).split()
# What real posts carry beside plain words: accents, other scripts, emoji, quotes and line breaks.
SPICE = ("café", "naïve", "Zoë", "東京", "Привет", "👍", "🎉", '"quoted"', "it's", "a\nb", "50% off", "<b>", "a&b", "\\o/")
LANGS = ("en", "en", "en", "de", "fr", "ja", "es", "pt")


def sentence(rng, n):
    words = []
    for _ in range(n):
        words.append(rng.choice(SPICE) if rng.random() < 0.08 else rng.choice(WORDS))
    return " ".join(words)


def item(rng):
    handle = f"{rng.choice(WORDS)}_{rng.choice(WORDS)}{rng.randrange(1000)}"
    post_id = str(rng.randrange(10**18, 10**19))
    return {
        "id": post_id,
        "author": "@" + handle,
        "displayName": f"{rng.choice(WORDS).title()} {rng.choice(WORDS).title()}",
        "text": sentence(rng, rng.randrange(8, 22)),
        "lang": rng.choice(LANGS),
        "likes": rng.randrange(50000),
        "replies": rng.randrange(900),
        "reposts": rng.randrange(8000),
        "createdAt": f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}T"
        f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}Z",
        "url": f"https://x.example/{handle}/status/{post_id}",
        "media": [] if rng.random() < 0.7 else [{"type": "photo", "url": f"https://img.example/{post_id}.jpg"}],
    }


def compact(value):
    # Non-ASCII stays raw, as the service sends it; "\u" escapes still come from control bytes.
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def tail(name, count):
    page = {"limit": count, "cursor": None, "nextCursor": f"after-{count}", "hasMore": True}
    meta = {
        "capability": "x/search",
        "provider": "corvid",
        "requestId": f"req-e2e-{name}",
        "estimatedCredits": 25,
        "credits": 25,
        "params": {"answer": name},
    }
    return b']},"page":' + compact(page) + b',"meta":' + compact(meta) + b"}"


def realistic(name, limit):
    rng = random.Random(7)
    items = []
    size = len(b'{"data":{"items":[') + len(tail(name, 10**9))
    while True:
        text = compact(item(rng))
        if size + len(text) + 1 > limit:
            break
        items.append(text)
        size += len(text) + 1
    return b'{"data":{"items":[' + b",".join(items) + tail(name, len(items))


def dense(name, limit):
    count = (limit - len(b'{"data":{"items":[') - len(tail(name, 10**9))) // 2
    digits = b"3,1,4,1,5,9,2,6,5,8," * (count // 10 + 1)
    return b'{"data":{"items":[' + digits[: 2 * count - 1] + tail(name, count)


def status():
    return compact({
        "status": "ok",
        "service": "ulvano",
        "endpoints": 12,
        "account": {"balance": "4.975", "balanceCredits": 4975, "spent": "0.025", "spentCredits": 25,
                    "spendLimitCredits": None},
        "tasks": {"running": 0, "finished": 1},
    })


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: answers.py DIRECTORY")
    out = sys.argv[1]
    answers = {
        "realistic.json": realistic("realistic", CAP - MARGIN),
        "dense.json": dense("dense", CAP - MARGIN),
        "small.json": realistic("small", MIB - 1024),
        "status.json": status(),
    }
    # The small answer is made by the same code as the large one and is cheap to check, so a
    # generator fault shows here rather than as a client failure later.
    json.loads(answers["small.json"])
    for name, body in answers.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
