#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The kvinkjetopt authors
# SPDX-License-Identifier: MIT (see LICENSE in the collection)

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Keep the print settings of an inkjet printer queue in a wanted state
version_added: "1.0.0"
description:
  - Sets the wanted settings of a printer queue through the tool C(kvinkjetopt_<model>), and
    reports a change only when the rc file's bytes change.
  - The tool decides everything. The module asks it with C(--dry-run) what a rewrite with the
    wanted option/value pairs would write, compares that with the rc file's bytes, and runs
    the rewrite only when they differ. A value the model refuses fails the task with the
    tool's own message and exit status before the rewrite runs.
  - The rc file and the model's marker file (C(/var/tmp/lprng_<model>_rcname)) stay as they
    were whenever the rewrite does not run - in check mode, when nothing is to change, and
    when the task fails before it (a name or value refused, a file the tool cannot read). The
    rewrite points the marker at the rc file before it writes, so once it runs the marker
    names this rc file even when the rewrite then fails and leaves the file unchanged.
  - Every rewrite writes the whole file in the tool's canonical form, not only the settings
    named here; comments, blank lines and unknown keys are dropped, and rows the tool reads
    otherwise than they are spelled (C(Brightness=05), a token in the wrong case) are written
    as it reads them. A file not in that form is changed once, and the diff shows all of it.
  - No shell is involved; the tool is started with an argument list, each word passed as it is.
  - The module never opens the rc file itself. It reads the bytes before and after the rewrite
    through the tool's own safe open (C(--print-rc)), which refuses anything but a regular file,
    so that a FIFO, device or kernel file put under the name by another user is refused rather
    than opened by root.
options:
  model:
    description:
      - The printer model. The module runs C(kvinkjetopt_<model>), looked up on C(PATH) and in
        C(/sbin), C(/usr/sbin) and C(/usr/local/sbin).
      - Exactly one of I(model) and I(command) is required.
    type: str
  command:
    description:
      - Path of the command to run instead of looking it up by model, for example
        C(/usr/bin/kvinkjetopt_kx100).
      - Its last path component must be C(kvinkjetopt_) followed by the model name, since the
        tool takes the model from the name it is started under. Another name, a path that does
        not exist and a file that cannot be run fail the task before anything runs.
      - Exactly one of I(model) and I(command) is required.
    type: path
  rcfile:
    description:
      - The rc file to keep, as an absolute path (the tool's C(-rcfile)). By default the tool's
        own rc file of the model, under C(/opt/kestova/Printers/<model>/inf/).
      - The file must already exist.
    type: path
  settings:
    description:
      - The wanted settings. Each key is an option as the tool takes it (C(-md), C(-brit), ...)
        or the rc file's key for it (C(Media), C(Brightness), ...); each value is an item token
        (case-sensitive) or, for numeric settings, a whole number. The tool checks each one
        against the model, in the order of its option table.
      - A key the tool does not know, a boolean, and a numeric setting's value that is not a
        whole number fail the task before the tool is asked to check a pair.
      - YAML reads unquoted C(ON), C(OFF), C(yes) and C(no) as booleans; quote them (C('ON')).
      - YAML 1.1 reads an unquoted number with a leading C(0) as octal, so an unquoted C(010)
        gives 8; quote it (C('010')) to have the tool read 10.
      - An empty dictionary rewrites the file in canonical form without changing a setting.
    type: dict
    required: true
  backup:
    description:
      - Before the rewrite, keep the rc file's bytes in C(<rcfile>.<pid>.<date>@<time>~) beside
        it, the name M(community.general.ini_file) gives its backups, with the owner, group and
        mode of the rc file (without write for others, set-ID and sticky bits). The bytes, owner,
        group and mode are those the tool read (C(--print-rc)); the times are not kept.
      - The backup is made as a new name only, in the rc file's folder opened without following
        a link. When that name already stands (someone who may write the folder can put a link
        or a file there ahead of the module), or the folder no longer holds the file the tool
        read, the task fails before the rewrite, and the rc file stays as it was.
      - The backup is made outside the tool's lock, so a run of the tool in between can change
        the file before the rewrite reads it; the backup then holds the earlier bytes. The tool's
        own backup C(<rcfile>.old) lasts only as long as a run; the tool's clean-up removes only
        that name and its temporary files, never these backups, so remove old ones yourself.
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Asks the tool with C(--dry-run); reports what the real run would report, including a
      refusal, and writes nothing (no rc file, no marker, no backup).
  diff_mode:
    support: full
    details: The diff is the whole rc file, before and as the rewrite writes it.
  platform:
    platforms: posix
notes:
  - Needs a kvinkjetopt that knows C(--dry-run), C(--show --json) and C(--print-rc); an older
    one fails the task, with I(hint) saying which it does not know.
  - A rewrite whose file then holds a value the model does not offer (a row the task did not name,
    as the tool reads it) warns of each such setting.
  - The meaning of every option and item token is in the tool's manual page.
  - The rewrite takes the tool's folder lock, so the task may run beside other users of the
    tool on the same host; the module's own reads and the dry run take none. When another run
    changes the file between the dry run and the rewrite, the task still reports a change only
    when the file's bytes changed, and warns when they are not what the dry run foresaw.
  - The returned I(settings) are the tool's reading of the very bytes that the diff shows
    after the task, read from a private copy of them, so they agree even when another writer
    changes the file right after the rewrite.
  - The settings are also available without changing anything from
    M(kvinkjetopt.printer.settings_info).
seealso:
  - module: kvinkjetopt.printer.settings_info
author:
  - kvinkjetopt maintainers <kvinkjetopt@example.org>
'''

EXAMPLES = r'''
- name: Photo paper at best quality on the kx100 queue
  kvinkjetopt.printer.settings:
    model: kx100
    settings:
      Media: Glossy
      BResolution: Photo
      Brightness: 5

- name: Options by their command-line names, on another queue's rc file, keeping a copy
  kvinkjetopt.printer.settings:
    model: kx100
    rcfile: /srv/queues/lp0/kvkx100rc
    backup: true
    settings:
      -md: Plain
      -bidir: 'ON'
      -cont: -3
      -brit: '010'

- name: A tool installed elsewhere
  kvinkjetopt.printer.settings:
    command: /opt/site/bin/kvinkjetopt_kx100
    settings: "{{ printer_settings }}"
'''

RETURN = r'''
rc_file:
  description: The rc file, as the tool names it.
  returned: when the tool has read it (success, and failures after the first read)
  type: str
  sample: /opt/kestova/Printers/kx100/inf/kvkx100rc
settings:
  description:
    - Every setting as the tool reads the rc file after the task, key to value. Numbers are
      integers, item tokens strings.
    - Read from the same bytes as the diff's C(after), which are the bytes read after the
      rewrite (or, without one, before the dry run).
  returned: success, outside check mode
  type: dict
  sample: {"Media": "Glossy", "BResolution": "Photo", "Brightness": 5, "Contrast": 0}
cmd:
  description:
    - The argument list of the rewrite.
    - When a run of the tool failed, could not be started, or its output could not be read,
      that run's argument list instead; for the read-back of the rewritten bytes it names a
      private copy, removed when the task ends.
  returned: when the rewrite ran or a run of the tool failed
  type: list
  elements: str
  sample: ["/usr/bin/kvinkjetopt_kx100", "-md", "Glossy", "-brit", "5"]
hint:
  description:
    - What may help with the failure, beside the tool's own message in I(msg). For a value the
      tool refused, what the option takes, as in C(Media) takes "one of Plain, Inkjet, Glossy"
      and C(Brightness) takes "a whole number from -20 to 20"; for a rewrite that could not make
      a file in a folder the module's user may not write, that folder, the uid and "use become";
      for a tool that does not know an action the module needs, which.
  returned: when the task failed and the module can tell what may help
  type: str
  version_added: "1.2.0"
  sample: "Media (-md) takes one of Plain, Inkjet, Glossy; tokens are case-sensitive: Glossy"
allowed:
  description:
    - What the model allows for the option of a value the tool refused, from its C(--show --json)
      document - the tokens it offers, or the range of a number as C(min) and C(max).
  returned: with I(hint), when the tool refused a value (status 2, 11 or 12)
  type: raw
  version_added: "1.2.0"
  sample: ["Plain", "Inkjet", "Glossy"]
rc:
  description:
    - The exit status of the run of the tool that failed, as the tool's own status (its codes
      are in its manual page; 2, 11 and 12 refuse a pair).
    - Never set for a failure the module finds itself, such as a command that cannot be run.
  returned: when a run of the tool failed
  type: int
  sample: 11
stderr:
  description: The standard error of the run of the tool that failed; its one line is the task's message.
  returned: with I(rc)
  type: str
  sample: "Error: -md Transparencies :prohibited item is selected !!\n"
backup_file:
  description: The backup of the rc file made before the rewrite.
  returned: when I(backup) is true and the rewrite ran
  type: str
  sample: /opt/kestova/Printers/kx100/inf/kvkx100rc.4242.2026-12-17@12:00:00~
'''

import errno
import os
import re
import stat
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.kvinkjetopt.printer.plugins.module_utils.tool import (
    ToolFailure, allowed_text, allowed_values, check_command, command_for_model,
    current_settings, explain_cannot_open, explain_refused_value, folder_not_writable,
    knows_no_action, not_writable_hint, print_rc, rcfile_args, run_tool, show, show_bytes)

WHOLE_NUMBER = re.compile(r'^[+-]?[0-9]+$')

ARGUMENT_SPEC = dict(
    model=dict(type='str'),
    command=dict(type='path'),
    rcfile=dict(type='path'),
    settings=dict(type='dict', required=True),
    backup=dict(type='bool', default=False),
)


def argument(module, name, entry, value):
    """The wanted value as the tool's argument, or fails the task.

    Only what YAML and a command line cannot carry is refused here; whether
    the model accepts the value is the tool's to say.
    """
    if isinstance(value, bool):
        module.fail_json(msg="settings: %s is a boolean; YAML reads unquoted ON/OFF/yes/no as "
                             "true/false, so quote the token, e.g. '%s: \"%s\"'"
                             % (name, name, 'ON' if value else 'OFF'))
    if isinstance(value, integer_types):
        return str(value)
    if not isinstance(value, string_types):
        module.fail_json(msg='settings: %s wants an item token or a whole number, not %r'
                             % (name, value))
    # The tool would take the leading digits of any other text, or 0.
    if entry['type'] == 'number' and not WHOLE_NUMBER.match(value):
        module.fail_json(msg='settings: %s wants a whole number, not %r' % (name, value))
    return value


def wanted_pairs(module, options, settings):
    """The option/value arguments in the tool's table order, or fails the task."""
    by_name = {}
    for index, entry in enumerate(options):
        by_name[entry['option']] = index
        by_name[entry['key']] = index
    unknown = sorted(str(name) for name in settings if name not in by_name)
    if unknown:
        known = ', '.join('%s (%s)' % (e['option'], e['key']) for e in options)
        module.fail_json(msg='settings: unknown option or key: %s. Known: %s'
                             % (', '.join(unknown), known))
    wanted = {}
    named = {}
    for name in sorted(settings):
        index = by_name[name]
        text = argument(module, name, options[index], settings[name])
        if index in wanted and wanted[index] != text:
            module.fail_json(msg='settings: %s and %s name the same setting with different '
                                 'values (%s, %s)' % (named[index], name, wanted[index], text))
        wanted[index] = text
        named[index] = name
    pairs = []
    for index in sorted(wanted):
        pairs += [options[index]['option'], wanted[index]]
    return pairs


def open_folder(folder):
    """A descriptor of folder itself, never of what a link there names: for
    reading where allowed (it can then be synced), otherwise a bare O_PATH
    handle, which still anchors the *at calls in a folder the user may
    write but not read."""
    flags = os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        return os.open(folder, os.O_RDONLY | flags)
    except OSError as e:
        if e.errno != errno.EACCES:
            raise
        return os.open(folder, os.O_PATH | flags)


def give_attributes(fd, read):
    """The owner, group and mode & 0775 of the file --print-rc read, set on
    fd: owner and group where this process may give both, otherwise the
    group alone where it is a member; the mode last, as a change of owner
    clears parts of it. Write for others, set-ID and sticky bits are never
    copied, as the tool's own new files do not get them."""
    try:
        os.fchown(fd, read['uid'], read['gid'])
    except OSError:
        try:
            os.fchown(fd, -1, read['gid'])
        except OSError:
            pass
    os.fchmod(fd, read['mode'] & 0o775)


def write_backup(module, rc_path, read, result):
    """Writes the bytes --print-rc read to Ansible's backup name beside the
    rc file, and returns that name; fails the task, the rc file left as it
    was, when it cannot.

    Anyone who may write the folder can put a link or a file at a name made
    of a pid and the time before the module gets there. So the folder is
    opened once without following a link, checked to hold the file the tool
    read, and the backup is made relative to it as a new name only
    (O_EXCL|O_NOFOLLOW), its owner and mode set on its descriptor. A name
    that stands fails the task: it was not made by this run."""
    folder, name = os.path.split(rc_path)
    backup_name = '%s.%s.%s' % (name, os.getpid(),
                                time.strftime('%Y-%m-%d@%H:%M:%S~', time.localtime()))
    backup_path = os.path.join(folder, backup_name)

    def refuse(why, hint=None):
        failed = dict(result, changed=False,
                      msg='backup: %s; no backup was made, and the rc file was left as it was' % why)
        if hint is not None:
            failed['hint'] = hint
        module.fail_json(**failed)

    def hint_for(e):
        return not_writable_hint(folder) if e.errno == errno.EACCES and \
            folder_not_writable(folder) else None

    try:
        dir_fd = open_folder(folder)
    except OSError as e:
        refuse('cannot open the folder %s without following a link: %s' % (folder, e.strerror))
    try:
        try:
            entry = os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
        except OSError as e:
            refuse('%s: %s in the folder %s' % (name, e.strerror, folder))
        if not stat.S_ISREG(entry.st_mode) or \
                (entry.st_uid, entry.st_gid) != (read['uid'], read['gid']):
            refuse('%s in the folder %s is no longer the file the tool read (a regular file of '
                   'uid %d, gid %d)' % (name, folder, read['uid'], read['gid']))
        try:
            fd = os.open(backup_name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW |
                         os.O_CLOEXEC, 0o600, dir_fd=dir_fd)
        except OSError as e:
            if e.errno == errno.EEXIST:
                refuse('%s already exists, and this run did not make it: only someone who may '
                       'write %s can have put it there' % (backup_path, folder))
            refuse('cannot create %s: %s' % (backup_path, e.strerror), hint_for(e))
        problem = None
        try:
            give_attributes(fd, read)
            data = memoryview(read['content'])
            while data:
                data = data[os.write(fd, data):]
            os.fsync(fd)
        except OSError as e:
            problem = e
        try:
            os.close(fd)
        except OSError as e:
            problem = problem or e
        if problem is not None:
            # The name this run made, in the folder it made it in.
            try:
                os.unlink(backup_name, dir_fd=dir_fd)
            except OSError:
                pass
            refuse('cannot write %s: %s' % (backup_path, problem.strerror))
        # The backup's name, made durable before the rewrite replaces the file.
        try:
            os.fsync(dir_fd)
        except OSError:
            pass
    finally:
        os.close(dir_fd)
    return backup_path


def warn_not_offered(module, rc_path, document):
    """Warns of each setting of a rewritten file that the model does not
    offer: the rewrite keeps what the file held when no pair named it, as
    the tool reads it (a token in the wrong case may read as another)."""
    for entry in document['options']:
        if entry.get('allowed') is False:
            allowed = allowed_values(entry)
            module.warn('%s holds %s=%s after the rewrite, which the model does not offer%s; '
                        'name %s in settings to set it' % (
                            rc_path, entry['key'], entry['current'],
                            '' if allowed is None else ' (it takes %s)' % allowed_text(allowed),
                            entry['key']))


def file_diff(path, before, after):
    return dict(before=to_text(before, errors='surrogate_or_replace'),
                after=to_text(after, errors='surrogate_or_replace'),
                before_header=path, after_header=path)


def fail(module, failure, result=None):
    """Fails the task with a failed run: the tool's message and status, and
    what the task has found so far (result); the run's cmd replaces its cmd."""
    failed = dict(result or {})
    failed.update(failure.result())
    module.fail_json(**failed)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[('model', 'command')],
        required_one_of=[('model', 'command')],
        supports_check_mode=True,
    )
    model = module.params['model']
    rcfile = module.params['rcfile']
    if model is not None:
        command = command_for_model(module, model)
    else:
        command = module.params['command']
        check_command(module, command)
    # The tool would open a relative path from wherever the module happens to run.
    if rcfile is not None and not os.path.isabs(rcfile):
        module.fail_json(msg='rcfile: %s is not an absolute path' % rcfile)

    try:
        document = show(module, command, rcfile)
    except ToolFailure as e:
        fail(module, e)
    rc_path = document['rc_file']
    options = document['options']
    result = dict(changed=False, rc_file=rc_path)
    pairs = wanted_pairs(module, options, module.params['settings'])
    # Without a pair the tool would print its listing: naming the file makes
    # the list a rewrite.
    tail = rcfile_args(rcfile if rcfile is not None or pairs else rc_path) + pairs

    # The rc file is read by the tool alone, here and after the rewrite.
    try:
        before = print_rc(module, command, rcfile)
    except ToolFailure as e:
        fail(module, e, result)
    old = before['content']
    try:
        new = run_tool(module, [command, '--dry-run'] + tail)
    except ToolFailure as e:
        if knows_no_action(e):
            e.hint = 'does this version of the tool know --dry-run?'
        else:
            explain_refused_value(e, options, pairs)
        fail(module, e, result)

    def read_back(data):
        """The tool's document of these bytes, or the task fails."""
        try:
            return show_bytes(module, command, data)
        except ToolFailure as e:
            fail(module, e, result)

    result['changed'] = new != old
    if module.check_mode:
        if result['changed']:
            warn_not_offered(module, rc_path, read_back(new))
        if module._diff:
            result['diff'] = file_diff(rc_path, old, new)
        module.exit_json(**result)

    after = old
    if result['changed']:
        if module.params['backup']:
            result['backup_file'] = write_backup(module, rc_path, before, result)
        args = [command] + tail
        result['cmd'] = args
        failure = None
        try:
            run_tool(module, args)
        except ToolFailure as e:
            explain_refused_value(e, options, pairs)
            if e.hint is None:
                explain_cannot_open(e)
            failure = e
        # Whatever fails from here on, the task reports what became of the
        # file. A failed rewrite leaves it as it was.
        try:
            after = print_rc(module, command, rcfile)['content']
        except ToolFailure as e:
            result['changed'] = failure is None
            fail(module, failure or e, result)
        result['changed'] = after != old
        if failure is not None:
            fail(module, failure, result)
        if after != new:
            module.warn('%s is not what the dry run foresaw; did another run change it?' % rc_path)
    written = read_back(after)
    result['settings'] = current_settings(written)
    if result['changed']:
        warn_not_offered(module, rc_path, written)
    if module._diff:
        result['diff'] = file_diff(rc_path, old, after)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
