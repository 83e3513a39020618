#!/usr/bin/env python3
"""An rtl_tcp server stand-in on loopback: sends the 12-byte dongle header,
serves a cu8 file, and writes each command it is sent to a log, one line each.

  rtl_tcp_server.py FILE LOG [--drop-after BYTES] [--refuse-after N] [--magic TEXT]
                   [--real-speed SAMPLES_PER_SECOND]

Prints the port it listens on, then serves one connection at a time. With
--drop-after it closes each connection after that many sample bytes (the next
connection goes on where the last one stopped); with --refuse-after it stops
listening after N connections. With --real-speed it sends at that many
samples a second, as a dongle does, instead of as fast as it is read."""
import argparse
import socket
import struct
import sys
import threading
import time

NAMES = {1: "set_frequency", 2: "set_sample_rate", 3: "set_gain_mode", 4: "set_gain"}
# A client tunes with this many commands; a drop waits for them, so that a
# slow client (a sanitized build on a busy machine) is still seen to tune.
TUNING_COMMANDS = 4
received = {}


def read_commands(connection, log, number):
    pending = b""
    while True:
        try:
            data = connection.recv(64)
        except OSError:
            return
        if not data:
            return
        pending += data
        while len(pending) >= 5:
            command, value = struct.unpack(">BI", pending[:5])
            pending = pending[5:]
            log.write("%d %s %d\n" % (number, NAMES.get(command, "command_%d" % command), value))
            log.flush()
            received[number] = received.get(number, 0) + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("log")
    parser.add_argument("--drop-after", type=int, default=0)
    parser.add_argument("--refuse-after", type=int, default=0)
    parser.add_argument("--magic", default="RTL0")
    parser.add_argument("--real-speed", type=float, default=0)
    args = parser.parse_args()
    samples = open(args.file, "rb").read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    log = open(args.log, "a")
    at = 0
    number = 0
    while not args.refuse_after or number < args.refuse_after:
        connection, _ = listener.accept()
        number += 1
        log.write("%d connected\n" % number)
        log.flush()
        reader = threading.Thread(target=read_commands, args=(connection, log, number), daemon=True)
        reader.start()
        # Tuner type 5 (R820T) and its 29 gains, as a dongle answers.
        connection.sendall(args.magic.encode()[:4].ljust(4, b"\0") + struct.pack(">II", 5, 29))
        sent = 0
        started = time.monotonic()
        try:
            while not args.drop_after or sent < args.drop_after:
                if at >= len(samples):
                    at = 0
                chunk = samples[at:at + 16384]
                if args.drop_after:
                    chunk = chunk[:args.drop_after - sent]
                connection.sendall(chunk)
                at += len(chunk)
                sent += len(chunk)
                if args.real_speed:
                    due = started + sent / (2 * args.real_speed)
                    time.sleep(max(0.0, due - time.monotonic()))
        except OSError:
            pass
        deadline = time.monotonic() + 10
        while received.get(number, 0) < TUNING_COMMANDS and reader.is_alive() and time.monotonic() < deadline:
            time.sleep(0.01)
        # Shut down first: a close alone leaves the reader's recv holding the
        # socket open, and the client would never see the end.
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        connection.close()
        reader.join(1)
    listener.close()


if __name__ == "__main__":
    sys.exit(main())
