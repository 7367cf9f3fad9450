// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
/* xmlrpc-c's client (curl transport) calling add(2, 3), for the calls/s benchmark.
 *
 *   calls_xmlrpc_c URL SERIAL_CALLS INFLIGHT_CALLS WINDOW
 *
 * Serial: one xmlrpc_client_call2 after the other. In flight: WINDOW calls started
 * with xmlrpc_client_start_rpc, each finished call starting the next, until
 * INFLIGHT_CALLS have completed. A short warm-up comes first. Prints one JSON line;
 * a wrong result or a failed call makes the run fail.
 */
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Both phases share one client, server record and parameter array, which main creates and
// releases. The serial phase blocks on each call in turn. The in-flight phase is driven by
// callbacks: main fills the window through startOne, then pumps the client's event loop, where
// onResponse counts each outcome and starts a successor. The counters in struct inflight are what
// tell main that the phase is over.
static double now(void)
{
    struct timespec ts;
    // Wall-clock adjustments do not move the monotonic clock; only the difference between two
    // readings has meaning.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// State of the in-flight phase, handed to each callback as its user pointer, so it must outlive
// the calls. issued - done calls are outstanding; the pointers are borrowed from main.
struct inflight {
    xmlrpc_client *client;
    xmlrpc_server_info *server;
    xmlrpc_value *params;
    int total;
    int issued;
    int done;
    int failures;
};

// Needs an env without a fault. A result that is not an int sets a fault in env, so the caller can
// report the reason.
static int resultIsFive(xmlrpc_env *env, xmlrpc_value *result)
{
    xmlrpc_int32 sum = 0;
    xmlrpc_read_int(env, result, &sum);
    return !env->fault_occurred && sum == 5;
}

static void startOne(struct inflight *run);

static void onResponse(const char *serverUrl, const char *methodName, xmlrpc_value *paramArray,
                       void *user, xmlrpc_env *fault, xmlrpc_value *result)
{
    struct inflight *run = user;
    (void)serverUrl;
    (void)methodName;
    (void)paramArray;
    ++run->done;
    if (fault->fault_occurred) {
        if (run->failures++ == 0)
            fprintf(stderr, "calls_xmlrpc_c: %s\n", fault->fault_string);
    } else {
        xmlrpc_env env;
        xmlrpc_env_init(&env);
        if (!resultIsFive(&env, result))
            ++run->failures;
        xmlrpc_env_clean(&env);
    }
    // Refills the slot just freed: with total 10 and window 4, main starts four calls and this
    // line the other six.
    if (run->issued < run->total)
        startOne(run);
}

static void startOne(struct inflight *run)
{
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    ++run->issued;
    xmlrpc_client_start_rpc(&env, run->client, run->server, "add", run->params, &onResponse, run);
    if (env.fault_occurred) {
        /* Not started: it counts as finished and failed. */
        if (run->failures++ == 0)
            fprintf(stderr, "calls_xmlrpc_c: start: %s\n", env.fault_string);
        // No callback will come for this call, so it is counted here; otherwise main would wait
        // for it until the deadline.
        ++run->done;
    }
    xmlrpc_env_clean(&env);
}

static int serial(xmlrpc_client *client, xmlrpc_server_info *server, xmlrpc_value *params, int calls)
{
    int failures = 0;
    for (int i = 0; i < calls; ++i) {
        xmlrpc_env env;
        xmlrpc_env_init(&env);
        xmlrpc_value *result = NULL;
        xmlrpc_client_call2(&env, client, server, "add", params, &result);
        // The result is read only after a successful call. A wrong type leaves its own fault text
        // in env, so "wrong sum" means an int other than 5.
        if (env.fault_occurred || !resultIsFive(&env, result)) {
            if (failures++ == 0)
                fprintf(stderr, "calls_xmlrpc_c: %s\n", env.fault_occurred ? env.fault_string : "wrong sum");
        }
        if (result)
            xmlrpc_DECREF(result);
        xmlrpc_env_clean(&env);
    }
    return failures;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: calls_xmlrpc_c URL SERIAL_CALLS INFLIGHT_CALLS WINDOW\n");
        return 2;
    }
    const char *url = argv[1];
    const int serialCalls = atoi(argv[2]);
    const int inflightCalls = atoi(argv[3]);
    const int window = atoi(argv[4]);

    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_client_setup_global_const(&env);

    struct xmlrpc_curl_xportparms curl;
    memset(&curl, 0, sizeof curl);
    curl.timeout = 30000; /* ms: no call hangs the run */
    struct xmlrpc_clientparms parms;
    memset(&parms, 0, sizeof parms);
    parms.transport = "curl";
    parms.transportparmsP = &curl;
    // The size tells the library which leading members are present, here up to timeout; the zeroed
    // ones before it keep their defaults.
    parms.transportparm_size = XMLRPC_CXPSIZE(timeout);

    xmlrpc_client *client = NULL;
    xmlrpc_client_create(&env, 0, "tolvex-bench", "1", &parms, XMLRPC_CPSIZE(transportparm_size), &client);
    if (env.fault_occurred) {
        fprintf(stderr, "calls_xmlrpc_c: create: %s\n", env.fault_string);
        return 1;
    }
    xmlrpc_server_info *server = xmlrpc_server_info_new(&env, url);
    xmlrpc_value *params = xmlrpc_build_value(&env, "(ii)", (xmlrpc_int32)2, (xmlrpc_int32)3);
    if (env.fault_occurred) {
        fprintf(stderr, "calls_xmlrpc_c: %s\n", env.fault_string);
        return 1;
    }

    // Warm-up, outside both timings; a single failure ends the run.
    if (serial(client, server, params, 100) != 0)
        return 1;

    double start = now();
    const int serialFailures = serial(client, server, params, serialCalls);
    const double serialSeconds = now() - start;

    struct inflight run = {client, server, params, inflightCalls, 0, 0, 0};
    start = now();
    // A window larger than the total starts only total calls: 8 with a total of 3 gives 3.
    for (int i = 0; i < window && run.issued < run.total; ++i)
        startOne(&run);
    while (run.done < run.total) {
        // Callbacks run in here. The 1000 ms limit returns control regularly, so the deadline
        // below is checked even when no response arrives.
        xmlrpc_client_event_loop_finish_timeout(client, 1000);
        if (now() - start > 300) {
            fprintf(stderr, "calls_xmlrpc_c: gave up after 300 s\n");
            return 1;
        }
    }
    const double inflightSeconds = now() - start;

    printf("{\"client\": \"xmlrpc-c\", \"serial_calls\": %d, \"serial_seconds\": %.6f, "
           "\"inflight_calls\": %d, \"window\": %d, \"inflight_seconds\": %.6f, \"failures\": %d}\n",
           serialCalls, serialSeconds, inflightCalls, window, inflightSeconds, serialFailures + run.failures);

    // Released in reverse order of dependence: the client goes before the global state it was
    // created under.
    xmlrpc_DECREF(params);
    xmlrpc_server_info_free(server);
    xmlrpc_client_destroy(client);
    xmlrpc_client_teardown_global_const();
    xmlrpc_env_clean(&env);
    return serialFailures + run.failures == 0 ? 0 : 1;
}
