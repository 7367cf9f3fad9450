// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
/* An independent XML-RPC server for the interoperability test, on xmlrpc-c's Abyss
 * server. Listens on 127.0.0.1, an ephemeral port, path /RPC2; prints the port.
 *   echo(...)    returns its parameters as one array
 *   sample()     returns one value of every type, as xmlrpc-c writes them
 *   fault()      a fault with code 4 and the text "Too many parameters."
 *
 *   abyss_echo [MAX_CONN]   serves at most MAX_CONN connections at once (Abyss's default
 *                           otherwise); further ones wait in the listen backlog
 */
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/server.h>
#include <xmlrpc-c/server_abyss.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static xmlrpc_value *echo(xmlrpc_env *env, xmlrpc_value *params, void *serverInfo, void *callInfo)
{
    (void)env;
    (void)serverInfo;
    (void)callInfo;
    xmlrpc_INCREF(params);
    return params;
}

static xmlrpc_value *sample(xmlrpc_env *env, xmlrpc_value *params, void *serverInfo, void *callInfo)
{
    (void)params;
    (void)serverInfo;
    (void)callInfo;
    const unsigned char bytes[] = {0x00, 0xff, 0x10, 'a'};
    return xmlrpc_build_value(env, "{s:i,s:i,s:b,s:d,s:s,s:s,s:6,s:8,s:(isb),s:{s:i},s:()}",
                              "int", (xmlrpc_int32)-2147483647 - 1,
                              "max", (xmlrpc_int32)2147483647,
                              "bool", (xmlrpc_bool)1,
                              "double", 3.14159265358979,
                              "string", "gr\xc3\xbc\xc3\x9f" "e <&> ]]>",
                              "padded", "  two spaces  ",
                              "bytes", bytes, sizeof bytes,
                              "when", "19980717T14:08:55",
                              "array", (xmlrpc_int32)1, "two", (xmlrpc_bool)0,
                              "struct", "inner", (xmlrpc_int32)7,
                              "empty");
}

static xmlrpc_value *fault(xmlrpc_env *env, xmlrpc_value *params, void *serverInfo, void *callInfo)
{
    (void)params;
    (void)serverInfo;
    (void)callInfo;
    xmlrpc_env_set_fault(env, 4, "Too many parameters.");
    return NULL;
}

int main(int argc, char **argv)
{
    const int maxConn = argc > 1 ? atoi(argv[1]) : 0;
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_registry *registry = xmlrpc_registry_new(&env);
    const struct xmlrpc_method_info3 methods[] = {
        {"echo", &echo, NULL, 0, "?", "returns its parameters"},
        {"sample", &sample, NULL, 0, "?", "one value of every type"},
        {"fault", &fault, NULL, 0, "?", "always a fault"},
    };
    for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i)
        xmlrpc_registry_add_method3(&env, registry, &methods[i]);
    if (env.fault_occurred) {
        fprintf(stderr, "abyss_echo: %s\n", env.fault_string);
        return 1;
    }

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    /* Listen before the port is printed: Abyss would listen only once it runs, and a
       call made in between would be refused. Its own listen() later is harmless. */
    if (fd < 0 || bind(fd, (struct sockaddr *)&address, sizeof address) != 0
        || listen(fd, 16) != 0 || getsockname(fd, (struct sockaddr *)&address, &length) != 0) {
        perror("abyss_echo");
        return 1;
    }
    printf("%u\n", (unsigned)ntohs(address.sin_port));
    fflush(stdout);

    xmlrpc_server_abyss_parms parms;
    memset(&parms, 0, sizeof parms);
    parms.config_file_name = NULL;
    parms.registryP = registry;
    parms.socket_bound = 1;
    parms.socket_handle = fd;
    parms.uri_path = "/RPC2";
    if (maxConn > 0) {
        parms.max_conn = (unsigned)maxConn;
        xmlrpc_server_abyss(&env, &parms, XMLRPC_APSIZE(max_conn));
    } else {
        xmlrpc_server_abyss(&env, &parms, XMLRPC_APSIZE(uri_path));
    }
    if (env.fault_occurred) {
        fprintf(stderr, "abyss_echo: %s\n", env.fault_string);
        return 1;
    }
    return 0;
}
