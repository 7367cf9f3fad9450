// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
/* A tiny XML-RPC server on xmlrpc-c's Abyss for the calls/s benchmark: one method,
 * add(int, int), on 127.0.0.1 only.
 *
 *   abyss_server [SECONDS [MAX_CONN]]
 *
 * MAX_CONN (default 64) connections are served at once; more wait in the backlog.
 *
 * Binds 127.0.0.1 on a port the kernel picks, prints "PORT <n>" on stdout and serves
 * until it is terminated or SECONDS (default 600) have passed, whichever comes first.
 */
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/server.h>
#include <xmlrpc-c/server_abyss.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static xmlrpc_value *add(xmlrpc_env *const envP, xmlrpc_value *const params, void *const serverInfo,
                         void *const callInfo)
{
    xmlrpc_int32 a, b;
    (void)serverInfo;
    (void)callInfo;
    xmlrpc_decompose_value(envP, params, "(ii)", &a, &b);
    if (envP->fault_occurred)
        return NULL;
    return xmlrpc_build_value(envP, "i", a + b);
}

static void die(const char *what, const xmlrpc_env *env)
{
    fprintf(stderr, "abyss_server: %s: %s\n", what, env ? env->fault_string : strerror(errno));
    exit(1);
}

int main(int argc, char **argv)
{
    const unsigned seconds = argc > 1 ? (unsigned)atoi(argv[1]) : 600;
    const unsigned maxConn = argc > 2 ? (unsigned)atoi(argv[2]) : 64;
    xmlrpc_env env;
    xmlrpc_env_init(&env);

    /* The listening socket is ours, so that it is bound to loopback only. */
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        die("socket", NULL);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0)
        die("bind", NULL);
    socklen_t len = sizeof addr;
    if (getsockname(fd, (struct sockaddr *)&addr, &len) != 0)
        die("getsockname", NULL);

    xmlrpc_server_abyss_global_init(&env);
    if (env.fault_occurred)
        die("global init", &env);
    xmlrpc_registry *registry = xmlrpc_registry_new(&env);
    if (env.fault_occurred)
        die("registry", &env);
    struct xmlrpc_method_info3 method;
    memset(&method, 0, sizeof method);
    method.methodName = "add";
    method.methodFunction = &add;
    xmlrpc_registry_add_method3(&env, registry, &method);
    if (env.fault_occurred)
        die("add method", &env);

    xmlrpc_server_abyss_parms parms;
    memset(&parms, 0, sizeof parms);
    parms.registryP = registry;
    parms.socket_bound = 1;
    parms.socket_handle = fd;
    parms.log_file_name = NULL;
    /* Connections stay open for many calls, and 32 clients fit at once. */
    parms.keepalive_timeout = 30;
    parms.keepalive_max_conn = 1000000;
    parms.timeout = 30;
    parms.dont_advertise = 1;
    parms.max_conn = maxConn;
    parms.max_conn_backlog = 128;

    xmlrpc_server_abyss_t *server = NULL;
    xmlrpc_server_abyss_create(&env, &parms, XMLRPC_APSIZE(max_conn_backlog), &server);
    if (env.fault_occurred)
        die("create", &env);

    xmlrpc_server_abyss_sig *oldHandlers = NULL;
    xmlrpc_server_abyss_setup_sig(&env, server, &oldHandlers);
    if (env.fault_occurred)
        die("signals", &env);

    /* Never outlives its time, even when nobody stops it. */
    signal(SIGALRM, SIG_DFL);
    alarm(seconds);

    printf("PORT %u\n", (unsigned)ntohs(addr.sin_port));
    fflush(stdout);

    xmlrpc_server_abyss_run_server(&env, server);
    if (env.fault_occurred)
        die("run", &env);
    xmlrpc_server_abyss_restore_sig(oldHandlers);
    xmlrpc_server_abyss_destroy(server);
    xmlrpc_registry_free(registry);
    xmlrpc_server_abyss_global_term();
    xmlrpc_env_clean(&env);
    return 0;
}
