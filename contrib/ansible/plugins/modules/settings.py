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
      - Before the rewrite, copy the rc file to C(<rcfile>.<pid>.<date>@<time>~) beside it,
        keeping its owner, mode and times, as M(community.general.ini_file) does.
      - The copy is made outside the tool's lock, so a run of the tool in between can change the
        file before the rewrite reads it; the copy then holds the earlier bytes. The tool's own
        backup C(<rcfile>.old) lasts only as long as a run; the tool's clean-up removes only that
        name and its temporary files, never these copies, so remove old ones yourself.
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
  - Needs a kvinkjetopt that knows C(--dry-run) and C(--show --json).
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
  description: The copy of the rc file made before the rewrite.
  returned: when I(backup) is true and the rewrite ran
  type: str
  sample: /opt/kestova/Printers/kx100/inf/kvkx100rc.4242.2026-12-17@12:00:00~
'''

import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.kvinkjetopt.printer.plugins.module_utils.tool import (
    ToolFailure, check_command, command_for_model, current_settings, knows_no_dry_run,
    rcfile_args, run_tool, show, show_bytes)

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


def read_bytes(path):
    """The file's bytes, or None when it cannot be read."""
    try:
        with open(path, 'rb') as f:
            return f.read()
    except (IOError, OSError):
        return None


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
    result = dict(changed=False, rc_file=rc_path)
    pairs = wanted_pairs(module, document['options'], module.params['settings'])
    # Without a pair the tool would print its listing: naming the file makes
    # the list a rewrite.
    tail = rcfile_args(rcfile if rcfile is not None or pairs else rc_path) + pairs

    old = read_bytes(rc_path)
    if old is None:
        module.fail_json(msg='cannot read %s' % rc_path, **result)
    try:
        new = run_tool(module, [command, '--dry-run'] + tail)
    except ToolFailure as e:
        if knows_no_dry_run(e):
            e.msg += ' (does this version of the tool know --dry-run?)'
        fail(module, e, result)

    result['changed'] = new != old
    if module.check_mode:
        if module._diff:
            result['diff'] = file_diff(rc_path, old, new)
        module.exit_json(**result)

    after = old
    if result['changed']:
        if module.params['backup']:
            result['backup_file'] = module.backup_local(rc_path)
        args = [command] + tail
        result['cmd'] = args
        failure = None
        try:
            run_tool(module, args)
        except ToolFailure as e:
            failure = e
        # Whatever fails from here on, the task reports what became of the file.
        after = read_bytes(rc_path)
        result['changed'] = after != old
        if failure is not None:
            fail(module, failure, result)
        if after is None:
            module.fail_json(msg='cannot read %s after the rewrite' % rc_path, **result)
        if after != new:
            module.warn('%s is not what the dry run foresaw; did another run change it?' % rc_path)
    try:
        result['settings'] = current_settings(show_bytes(module, command, after))
    except ToolFailure as e:
        fail(module, e, result)
    if module._diff:
        result['diff'] = file_diff(rc_path, old, after)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
