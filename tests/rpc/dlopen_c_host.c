/* A host written in C that links nothing of the project: it opens the built library by path, as a
 * host runtime does after its own start, finds the three entry points by name and makes calls
 * through them. It also checks that none of the project's libraries it loaded asks for the static
 * TLS block (initial-exec thread-local data), which a library opened late may find used up by the
 * host's own libraries. Exit status 0 when all holds; otherwise a sentence on standard error says
 * what went wrong.
 *
 * Usage: dlopen_c_host <path of libkezmora_client> */
#define _GNU_SOURCE /* dl_iterate_phdr */
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

#include "ondrel/kezmora_client.h"

static int answers;
static int replied;
static char rejection[256];

static void RecordReply(uint64_t id, const char* data, size_t len) {
  (void)id;
  (void)data;
  (void)len;
  ++answers;
  replied = 1;
}

static void RecordReject(uint64_t id, const char* error) {
  (void)id;
  ++answers;
  replied = 0;
  strncpy(rejection, error != NULL ? error : "", sizeof rejection - 1);
  rejection[sizeof rejection - 1] = '\0';
}

/* Makes one call without request bytes; 1 when it got exactly one answer of the expected kind
 * (a reply, or a rejection with `expected_rejection`). */
static int CallAnswers(InvokeFn call, const char* service, const char* method,
                       const char* expected_rejection) {
  answers = 0;
  replied = 0;
  rejection[0] = '\0';
  call(7, service, method, NULL, 0, &RecordReply, &RecordReject);
  if (answers != 1) {
    fprintf(stderr, "%s.%s got %d answers instead of one.\n", service, method, answers);
    return 0;
  }
  if (expected_rejection == NULL && !replied) {
    fprintf(stderr, "%s.%s was rejected (\"%s\") instead of answered.\n", service, method,
            rejection);
    return 0;
  }
  if (expected_rejection != NULL && (replied || strcmp(rejection, expected_rejection) != 0)) {
    fprintf(stderr, "%s.%s was not rejected with \"%s\".\n", service, method, expected_rejection);
    return 0;
  }
  return 1;
}

/* dl_iterate_phdr's visitor: counts the project's libraries among the loaded objects (in `*data`)
 * and says which of them asks for static TLS. */
static int CheckTlsOfLoadedObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  const char* name = info->dlpi_name;
  if (name == NULL ||
      (strstr(name, "libkezmora_client") == NULL && strstr(name, "libondrel_platform") == NULL)) {
    return 0;
  }
  ++*(int*)data;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const ElfW(Dyn)* entry = (const ElfW(Dyn)*)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_STATIC_TLS) != 0) {
        fprintf(stderr, "%s asks for the static TLS block.\n", name);
        *(int*)data = -1000;
        return 1;
      }
    }
  }
  return 0;
}

static void NoHost(uint64_t id, const char* service, const char* method, const char* data,
                   size_t len, ReplyFn reply, RejectFn reject) {
  (void)service;
  (void)method;
  (void)data;
  (void)len;
  (void)reply;
  reject(id, "no host services here");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dlopen_c_host <path of libkezmora_client>\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot open the library: %s\n", dlerror());
    return 1;
  }
  /* Converted through a union: ISO C has no cast between object and function pointers. */
  union {
    void* symbol;
    AppMainFn app_main;
    InvokeFn invoke;
    SetHostInvokeFn set_host_invoke;
  } app_main, call, set_host;
  app_main.symbol = dlsym(library, "AppMain");
  call.symbol = dlsym(library, "invoke");
  set_host.symbol = dlsym(library, "set_host_invoke");
  if (app_main.symbol == NULL || call.symbol == NULL || set_host.symbol == NULL) {
    fprintf(stderr, "the library does not export AppMain, invoke and set_host_invoke.\n");
    return 1;
  }

  int project_libraries = 0;
  dl_iterate_phdr(&CheckTlsOfLoadedObject, &project_libraries);
  if (project_libraries < 2) {
    if (project_libraries >= 0) fprintf(stderr, "the project's libraries were not found loaded.\n");
    return 1;
  }

  if (!CallAnswers(call.invoke, "FrontmostAppService", "SnapshotFrontmostApp",
                   "Service not found.")) {
    return 1;
  }
  app_main.app_main();
  set_host.set_host_invoke(&NoHost);
  if (!CallAnswers(call.invoke, "FrontmostAppService", "SnapshotFrontmostApp", NULL) ||
      !CallAnswers(call.invoke, "FrontmostAppService", "NoSuchMethod", "Method not found.") ||
      !CallAnswers(call.invoke, "SystemPermissionsService", "GetPermissionsStatus",
                   "Service not found.")) {
    return 1;
  }
  set_host.set_host_invoke(NULL);
  return 0;
}
