// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
/* A bare libcurl multi driver making the POSTs of add(2, 3) that Tolvex makes, for the
 * calls/s benchmark: the floor of what a libcurl client can reach here.
 *
 *   calls_curl URL SERIAL_CALLS INFLIGHT_CALLS WINDOW [parsed]
 *
 * parsed: the URL goes to libcurl parsed once (CURLOPT_CURLU), as Tolvex hands it over,
 * instead of as text that libcurl parses again for every transfer.
 *
 * The same event-driven style as Tolvex's transport: libcurl's socket and timer
 * callbacks drive curl_multi_socket_action from one poll() loop; easy handles and
 * their connections are kept for the next call. No XML is built or parsed: the request
 * is a fixed document and the answer is only searched for the sum. Serial: WINDOW 1.
 * A short warm-up comes first. Prints one JSON line; a failed call or a wrong sum makes
 * the run fail, and a run that takes more than 300 s is abandoned.
 */
#include <curl/curl.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_SOCKETS 1024
#define MAX_WINDOW 1024

static const char request[] =
    "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params></methodCall>";

struct call {
    CURL *easy;
    char answer[4096];
    size_t size;
};

struct driver {
    CURLM *multi;
    struct pollfd fds[MAX_SOCKETS];
    int nfds;
    long timeoutMs; /* -1: none */
    struct curl_slist *headers;
    const char *url;
    CURLU *parsed; /* null: the URL as text */
    struct call *spare[MAX_WINDOW];
    int spares;
    int total, issued, done, failures;
};

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static size_t onBody(char *ptr, size_t size, size_t count, void *user)
{
    struct call *c = user;
    size_t n = size * count;
    if (c->size + n >= sizeof c->answer)
        return 0; /* far larger than the answer can be: a failure */
    memcpy(c->answer + c->size, ptr, n);
    c->size += n;
    return n;
}

static int onSocket(CURL *easy, curl_socket_t s, int what, void *user, void *socketp)
{
    struct driver *d = user;
    (void)easy;
    (void)socketp;
    int i = 0;
    while (i < d->nfds && d->fds[i].fd != s)
        ++i;
    if (what == CURL_POLL_REMOVE) {
        if (i < d->nfds)
            d->fds[i] = d->fds[--d->nfds];
        return 0;
    }
    if (i == d->nfds) {
        if (d->nfds == MAX_SOCKETS)
            return -1;
        d->fds[d->nfds++].fd = s;
    }
    d->fds[i].events = (short)(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
    return 0;
}

static int onTimer(CURLM *multi, long timeoutMs, void *user)
{
    (void)multi;
    ((struct driver *)user)->timeoutMs = timeoutMs;
    return 0;
}

static void startOne(struct driver *d)
{
    struct call *c = d->spares > 0 ? d->spare[--d->spares] : calloc(1, sizeof *c);
    if (!c->easy) {
        c->easy = curl_easy_init();
        if (d->parsed)
            curl_easy_setopt(c->easy, CURLOPT_CURLU, d->parsed);
        else
            curl_easy_setopt(c->easy, CURLOPT_URL, d->url);
        curl_easy_setopt(c->easy, CURLOPT_POSTFIELDS, request);
        curl_easy_setopt(c->easy, CURLOPT_POSTFIELDSIZE, (long)(sizeof request - 1));
        curl_easy_setopt(c->easy, CURLOPT_HTTPHEADER, d->headers);
        curl_easy_setopt(c->easy, CURLOPT_USERAGENT, "tolvex-bench");
        curl_easy_setopt(c->easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c->easy, CURLOPT_WRITEDATA, c);
        curl_easy_setopt(c->easy, CURLOPT_PRIVATE, c);
        curl_easy_setopt(c->easy, CURLOPT_NOSIGNAL, 1L);
    }
    c->size = 0;
    ++d->issued;
    curl_multi_add_handle(d->multi, c->easy);
}

static void collect(struct driver *d)
{
    int left = 0;
    CURLMsg *m;
    while ((m = curl_multi_info_read(d->multi, &left))) {
        if (m->msg != CURLMSG_DONE)
            continue;
        struct call *c = NULL;
        long status = 0;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, (char **)&c);
        curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        const CURLcode code = m->data.result;
        curl_multi_remove_handle(d->multi, c->easy);
        c->answer[c->size] = '\0';
        if (code != CURLE_OK || status != 200 || (!strstr(c->answer, "<i4>5</i4>") && !strstr(c->answer, "<int>5</int>"))) {
            if (d->failures++ == 0)
                fprintf(stderr, "calls_curl: %s, status %ld: %.200s\n", curl_easy_strerror(code), status, c->answer);
        }
        ++d->done;
        d->spare[d->spares++] = c;
        if (d->issued < d->total)
            startOne(d);
    }
}

/* total calls with window in flight; the elapsed seconds, or -1. */
static double run(struct driver *d, int total, int window)
{
    int running = 0;
    d->total = total;
    d->issued = d->done = 0;
    const double start = now();
    for (int i = 0; i < window && d->issued < d->total; ++i)
        startOne(d);
    curl_multi_socket_action(d->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    collect(d);
    while (d->done < d->total) {
        if (now() - start > 300) {
            fprintf(stderr, "calls_curl: gave up after 300 s (%d of %d done)\n", d->done, d->total);
            return -1;
        }
        const int ready = poll(d->fds, (nfds_t)d->nfds, d->timeoutMs < 0 ? 1000 : (int)d->timeoutMs);
        if (ready <= 0) {
            curl_multi_socket_action(d->multi, CURL_SOCKET_TIMEOUT, 0, &running);
        } else {
            /* A copy: the callbacks change the set while it is walked. */
            struct pollfd seen[MAX_SOCKETS];
            const int n = d->nfds;
            memcpy(seen, d->fds, sizeof seen[0] * (size_t)n);
            for (int i = 0; i < n; ++i) {
                if (!seen[i].revents)
                    continue;
                const int mask = ((seen[i].revents & (POLLIN | POLLHUP | POLLERR)) ? CURL_CSELECT_IN : 0)
                               | ((seen[i].revents & POLLOUT) ? CURL_CSELECT_OUT : 0);
                curl_multi_socket_action(d->multi, seen[i].fd, mask, &running);
            }
        }
        collect(d);
    }
    return now() - start;
}

int main(int argc, char **argv)
{
    if (argc != 5 && !(argc == 6 && strcmp(argv[5], "parsed") == 0)) {
        fprintf(stderr, "usage: calls_curl URL SERIAL_CALLS INFLIGHT_CALLS WINDOW [parsed]\n");
        return 2;
    }
    const int serialCalls = atoi(argv[2]);
    const int inflightCalls = atoi(argv[3]);
    const int window = atoi(argv[4]);
    if (window < 1 || window > MAX_WINDOW) {
        fprintf(stderr, "calls_curl: WINDOW must be 1 to %d\n", MAX_WINDOW);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct driver *d = calloc(1, sizeof *d);
    d->url = argv[1];
    d->timeoutMs = -1;
    if (argc == 6) {
        d->parsed = curl_url();
        if (!d->parsed || curl_url_set(d->parsed, CURLUPART_URL, d->url, 0) != CURLUE_OK) {
            fprintf(stderr, "calls_curl: libcurl cannot parse %s\n", d->url);
            return 2;
        }
    }
    d->multi = curl_multi_init();
    d->headers = curl_slist_append(NULL, "Content-Type: text/xml; charset=utf-8");
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETDATA, d);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERDATA, d);
    curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, 2L * window);

    if (run(d, 100, 1) < 0 || d->failures)
        return 1;
    const double serialSeconds = run(d, serialCalls, 1);
    const double inflightSeconds = serialSeconds < 0 ? -1 : run(d, inflightCalls, window);
    if (inflightSeconds < 0)
        return 1;
    printf("{\"client\": \"%s\", \"serial_calls\": %d, \"serial_seconds\": %.6f, "
           "\"inflight_calls\": %d, \"window\": %d, \"inflight_seconds\": %.6f, \"failures\": %d}\n",
           d->parsed ? "curl-parsed" : "curl", serialCalls, serialSeconds, inflightCalls, window,
           inflightSeconds, d->failures);

    const int failures = d->failures;
    for (int i = 0; i < d->spares; ++i) {
        curl_easy_cleanup(d->spare[i]->easy);
        free(d->spare[i]);
    }
    curl_multi_cleanup(d->multi);
    curl_slist_free_all(d->headers);
    curl_url_cleanup(d->parsed);
    free(d);
    curl_global_cleanup();
    return failures == 0 ? 0 : 1;
}
