/* Preloaded into Debian's obex_tcp by the beam tests. obex_tcp always
 * listens on the OBEX port 650, which only root may take and which two test
 * runs would share. With VELMORIN_OBEX_PORT_FILE set, a listening socket
 * bound to port 650 is bound to a port the system picks instead, and once
 * it listens its number is written to that file (by a rename, so a reader
 * never sees half a number). Nothing else of the receiver changes. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static const unsigned short kObexPort = 650;

int bind(int fd, const struct sockaddr *addr, socklen_t len) {
  int (*real_bind)(int, const struct sockaddr *, socklen_t) =
      (int (*)(int, const struct sockaddr *, socklen_t))dlsym(RTLD_NEXT, "bind");
  struct sockaddr_storage copy;
  if (getenv("VELMORIN_OBEX_PORT_FILE") && addr && len <= sizeof copy) {
    memcpy(&copy, addr, len);
    if (copy.ss_family == AF_INET6 && ((struct sockaddr_in6 *)&copy)->sin6_port == htons(kObexPort)) {
      ((struct sockaddr_in6 *)&copy)->sin6_port = 0;
      return real_bind(fd, (struct sockaddr *)&copy, len);
    }
    if (copy.ss_family == AF_INET && ((struct sockaddr_in *)&copy)->sin_port == htons(kObexPort)) {
      ((struct sockaddr_in *)&copy)->sin_port = 0;
      return real_bind(fd, (struct sockaddr *)&copy, len);
    }
  }
  return real_bind(fd, addr, len);
}

int listen(int fd, int backlog) {
  int (*real_listen)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  int rc = real_listen(fd, backlog);
  const char *path = getenv("VELMORIN_OBEX_PORT_FILE");
  struct sockaddr_storage local;
  socklen_t len = sizeof local;
  if (rc != 0 || !path || getsockname(fd, (struct sockaddr *)&local, &len) != 0) return rc;
  unsigned port = local.ss_family == AF_INET6 ? ntohs(((struct sockaddr_in6 *)&local)->sin6_port)
                                              : ntohs(((struct sockaddr_in *)&local)->sin_port);
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.part", path);
  FILE *f = fopen(tmp, "w");
  if (!f) return rc;
  fprintf(f, "%u\n", port);
  fclose(f);
  rename(tmp, path);
  return rc;
}
