/* The file save: directly, or safely through a temporary file that is renamed over the target.
 * Everything that needs memory is allocated before the first file is touched, so running out
 * of memory never leaves a temporary file behind, and nothing can fail after the rename. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ini/write.h"

static char* joined(const char* a, size_t aLength, const char* b) {
  const size_t bLength = strlen(b);
  char* out = malloc(aLength + bLength + 1);
  if (out) {
    memcpy(out, a, aLength);
    memcpy(out + aLength, b, bLength + 1);
  }
  return out;
}

/* The temporary name derived from the target: "dir/name.ext" -> "dir/name.TMP", anything else
 * gets ".TMP" appended. */
static char* derivedTempName(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash && strchr(slash + 1, '.')) {
    const char* lastDot = strrchr(path, '.');
    if (strcmp(lastDot + 1, "TMP") != 0)
      return joined(path, (size_t)(lastDot + 1 - path), "TMP");
  }
  return joined(path, strlen(path), ".TMP");
}

/* The directory part of the path, up to and including the last '/' ("" when there is none). */
static size_t directoryLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? (size_t)(slash + 1 - path) : 0;
}

/* Removes a file this save created or truncated, but only a regular file that is still the one
 * that was open: never a device node, a directory or whatever a symbolic link points at. */
static void removeOutput(const char* path, FILE* f) {
  struct stat open, named;
  if (fstat(fileno(f), &open) != 0 || lstat(path, &named) != 0)
    return;
  if (!S_ISREG(open.st_mode) || !S_ISREG(named.st_mode))
    return;
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino)
    return;
  remove(path);
}

/* Creates the derived temporary file. Whatever stands at its name is never opened: a stale
 * regular file (a save cut short) and a symbolic link are removed (the name only, never what a
 * link points at, and never the other names of a hard-linked file), then the file is created
 * exclusively. Anything else there (a directory, a FIFO, a device) is left alone and the save
 * fails. Should something take the name again in between, the exclusive create fails too. */
static int createDerivedTemp(const char* name, mode_t mode) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  const int fd = open(name, flags, mode);
  if (fd >= 0 || errno != EEXIST)
    return fd;
  struct stat st;
  if (lstat(name, &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return -1;
  if (unlink(name) != 0)
    return -1;
  return open(name, flags, mode);
}

/* Gives the temporary file the old file's owner, group and mode before any content reaches it. */
static void carryOver(int fd, const struct stat* old) {
  if (fchown(fd, old->st_uid, old->st_gid) != 0) {
    if (fchown(fd, (uid_t)-1, old->st_gid) != 0) {
      /* Neither owner nor group may be changed by this user; the mode still is. */
    }
  }
  if (fchmod(fd, old->st_mode & 07777) != 0) {
    /* The new file keeps the temporary file's private mode. */
  }
}

static void syncDirectory(const char* dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    if (fsync(fd) != 0) {
      /* The file itself is on the storage; only its new name may not be yet. */
    }
    close(fd);
  }
}

/* Proves the target writable: an existing one can be opened for update, a missing one created
 * (and removed again). Only a target that is truly missing is created; O_EXCL never truncates a
 * file that stat() could not see. */
static int probeTarget(const char* path, struct stat* old, int* oldExists) {
  *oldExists = stat(path, old) == 0;
  if (*oldExists) {
    const int probe = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (probe < 0)
      return -13;
    close(probe);
    return 0;
  }
  if (errno != ENOENT)
    return -13;
  const int probe = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (probe < 0)
    return -13;
  close(probe);
  remove(path);
  return 0;
}

typedef struct Save {
  const char* path;
  char* output;      /* the file written: the target, or the temporary file */
  char* newFileName; /* becomes the document's file name */
  char* directory;   /* synced after the rename */
} Save;

/* Opens the output: the temporary file of a safe save (named into s->output), else the target. */
static FILE* openOutput(const IniDocument* doc, Save* s, int* result) {
  if (!(doc->writeFlags & INI_WRITE_SAFE)) {
    FILE* f = fopen(s->path, "wbe"); /* 'e': close-on-exec, so no child process inherits it */
    *result = f ? 0 : -5004;
    return f;
  }
  struct stat old;
  int oldExists;
  if ((*result = probeTarget(s->path, &old, &oldExists)) != 0)
    return NULL;
  int fd;
  if (doc->writeFlags & INI_WRITE_UNIQUE_TEMP) {
    fd = mkostemp(s->output, O_CLOEXEC); /* s->output holds the template */
    if (fd < 0) {
      *result = -5003;
      return NULL;
    }
    if (!oldExists && fchmod(fd, 0644) != 0) {
      /* The new file keeps mkostemp's private mode. */
    }
  } else {
    /* Created private; the old file's mode follows before anything is written. */
    fd = createDerivedTemp(s->output, oldExists ? 0600 : 0666);
    if (fd < 0) {
      *result = -5004;
      return NULL;
    }
  }
  if (oldExists)
    carryOver(fd, &old);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    remove(s->output);
    *result = -5004;
  }
  return f;
}

static int saveFile(IniDocument* doc, Save* s) {
  const int safe = (doc->writeFlags & INI_WRITE_SAFE) != 0;
  const int sync = (doc->writeFlags & INI_WRITE_SYNC) != 0;
  int r;
  FILE* f = openOutput(doc, s, &r);
  if (!f)
    return r;
  r = ziWriteStream(doc, f);
  int syncFailed = 0;
  if (r >= 0 && sync && (fflush(f) != 0 || fsync(fileno(f)) != 0)) {
    r = -28;
    syncFailed = 1;
  }
  if (r < 0) {
    /* A direct save keeps a completely written file whose sync failed; anything else goes. */
    if (safe || !syncFailed)
      removeOutput(s->output, f);
    fclose(f);
    return r;
  }
  if (fclose(f) != 0) {
    if (safe)
      remove(s->output);
    return -28;
  }
  if (safe) {
    if (rename(s->output, s->path) != 0) {
      remove(s->output);
      return -13;
    }
    if (sync)
      syncDirectory(s->directory);
  }
  free(doc->fileName);
  doc->fileName = s->newFileName;
  s->newFileName = NULL;
  struct stat now;
  if (stat(s->path, &now) == 0)
    doc->modificationTime = (int64_t)now.st_mtime;
  return 0;
}

INI_EXPORT int iniSaveFile(IniDocument* doc, const char* path) {
  if (!doc || !path || !*path)
    return -22;
  const int safe = (doc->writeFlags & INI_WRITE_SAFE) != 0;
  const int sync = (doc->writeFlags & INI_WRITE_SYNC) != 0;
  const size_t pathLength = strlen(path);
  Save s = {path, NULL, ziStrdup(path, pathLength), NULL};
  int r = -12;
  if (!s.newFileName)
    goto out;
  if (!safe)
    s.output = ziStrdup(path, pathLength);
  else if (doc->writeFlags & INI_WRITE_UNIQUE_TEMP)
    s.output = joined(path, directoryLength(path), "ini$$.TMPXXXXXX");
  else
    s.output = derivedTempName(path);
  if (!s.output)
    goto out;
  if (safe && sync) {
    const size_t n = directoryLength(path);
    s.directory = n ? ziStrdup(path, n) : ziStrdup(".", 1);
    if (!s.directory)
      goto out;
  }
  r = saveFile(doc, &s);
out:
  free(s.output);
  free(s.newFileName);
  free(s.directory);
  return r;
}
