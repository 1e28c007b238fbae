"""The load test of test_load.py over FastCGI: the same seeded mix of requests
from eight client threads, every answer checked in full, through nginx with
the shipped snippet and spawn-fcgi's processes (three behind /cgi-bin/zendal,
three more behind /cgi-nohelp/zendal, whose zendal.ini switches the help
page's body off).

The run passes only with "N of N correct answers"; nginx's access log must
show each request once, answered with 200, its error log nothing of a failed
upstream, and every process must still be running at the end: no request
ends one. ZENDAL_LOAD_REQUESTS, ZENDAL_SANITIZED and the deadline bound the
run as in test_load.py.
"""
import datetime
import os
import time

import fastcgi_servers
from test_load import (CLIENTS, DEADLINE_SECONDS, NO_HELP_PROGRAM, Expectations, LoadRun,
                       check_every_answer, request_count, request_kinds, request_plan)
from apache_server import SANITIZER_MARKERS

PROCESSES = 3
# nginx's words for an upstream that failed or broke off, and those of a crash.
TROUBLE_MARKERS = SANITIZER_MARKERS + ("[error]", "[crit]", "[alert]", "[emerg]", "upstream")


def test_load_over_fastcgi(capsys):
    count = request_count()
    server = fastcgi_servers.start_fastcgi_server(
        "nginx", nginx_processes=PROCESSES, no_help_location=NO_HELP_PROGRAM)
    try:
        server.access_log = os.path.join(server.logs_dir, "access.log")
        digit_folder = os.path.join(server.root, "usr", "share", "zendal", "digits")
        styles = sorted(entry for entry in os.listdir(digit_folder)
                        if os.path.isdir(os.path.join(digit_folder, entry)))
        expect = Expectations(digit_folder, styles)
        kinds = request_kinds(expect, styles, datetime.date.today())
        plan = request_plan(kinds, count)
        pids = sorted(server.program_pids())
        assert len(pids) == 2 * PROCESSES, pids

        started = time.monotonic()
        load = LoadRun(server, plan, started + DEADLINE_SECONDS)
        load.run()
        seconds = time.monotonic() - started
        still_running = sorted(server.program_pids())
        server.stop()

        summary = check_every_answer(
            load, count, seconds, server, "FastCGI load test",
            "%d clients, %d processes per program, %d styles" % (CLIENTS, PROCESSES, len(styles)), capsys)
        with open(os.path.join(server.logs_dir, "error.log"), errors="replace") as log:
            trouble = [line for line in log if any(marker in line for marker in TROUBLE_MARKERS)]
        assert not trouble, "%s\nnginx's error log:\n%s" % (summary, "".join(trouble[:40]))
        assert still_running == pids, "processes %s, after the run %s" % (pids, still_running)
    finally:
        fastcgi_servers.stop_fastcgi_server(server)
