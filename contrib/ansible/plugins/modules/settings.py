#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Keep the print settings of an inkjet printer queue in a wanted state
version_added: "1.0.0"
description:
  - Reads the current settings of a printer queue with C(kvinkjetopt_<model> --show --json),
    compares them with the wanted ones and, only when something differs, runs the tool once
    with every changed option/value pair, in the order of the tool's option table.
  - The tool checks each pair against the model's function list; a value the model does not
    offer fails the task with the tool's own message and exit status, and the rc file stays as
    it was.
  - A setting counts as in place when the rc file holds exactly the wanted text and the tool
    holds the same value. A setting whose line is missing, or is spelled differently (C(010)
    for C(10)), is written once and is in place from then on.
  - No shell is involved; the tool is started with an argument list.
options:
  model:
    description:
      - The printer model. The module runs C(kvinkjetopt_<model>), looked up on C(PATH) and in
        the usual system folders.
      - Exactly one of I(model) and I(command) is required.
    type: str
  command:
    description:
      - Path of the command to run instead of looking it up by model, for example
        C(/usr/bin/kvinkjetopt_kx100). Its last path component must be C(kvinkjetopt_<model>),
        since the tool takes the model from the name it is started under.
      - Exactly one of I(model) and I(command) is required.
    type: path
  rcfile:
    description:
      - The rc file to keep, as an absolute path. The tool's default is the model's own rc
        file under C(/opt/kestova/Printers/<model>/inf/).
      - The file must already exist.
    type: path
  settings:
    description:
      - The wanted settings. Each key is an option as the tool takes it (C(-md), C(-brit), ...)
        or the rc file's key for it (C(Media), C(Brightness), ...); each value is an item token
        (case-sensitive) or, for numeric settings, a whole number.
      - Unquoted C(ON), C(OFF), C(yes) and C(no) are booleans in YAML and are refused; quote
        them (C('ON')).
      - A key the tool does not know fails the task before anything is written.
    type: dict
    required: true
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Reads the settings and reports what would change; the tool is not run to rewrite.
  diff_mode:
    support: full
    details: The diff holds the changed keys only, with the rc file's text before and after.
  platform:
    platforms: posix
notes:
  - The meaning of every option and item token is in the tool's manual page, C(man kvinkjetopt).
  - The tool takes its own lock while it rewrites, so a task may run beside other users of the
    tool on the same host.
author:
  - kvinkjetopt maintainers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Photo paper at best quality on the kx100 queue
  kvinkjetopt.printer.settings:
    model: kx100
    settings:
      Media: Glossy
      BResolution: Photo
      Brightness: 5

- name: Options by their command-line names, on another queue's rc file
  kvinkjetopt.printer.settings:
    model: kx100
    rcfile: /srv/queues/lp0/kvkx100rc
    settings:
      -md: Plain
      -bidir: 'ON'
      -cont: -3

- name: A tool installed elsewhere
  kvinkjetopt.printer.settings:
    command: /opt/site/bin/kvinkjetopt_kx100
    settings: "{{ printer_settings }}"
'''

RETURN = r'''
settings:
  description:
    - Every setting after the task, key to value, as the tool holds it (what the next rewrite
      writes). Numbers are integers, items strings. In check mode, the values as they stand.
  returned: success
  type: dict
  sample: {"Media": "Glossy", "BResolution": "Photo", "Brightness": 5, "Contrast": 0}
rc_file:
  description: The rc file the tool read, as the tool names it.
  returned: success
  type: str
  sample: /opt/kestova/Printers/kx100/inf/kvkx100rc
cmd:
  description: The argument list that rewrote the rc file, or failed to.
  returned: when the tool was run to rewrite
  type: list
  elements: str
  sample: ["/usr/bin/kvinkjetopt_kx100", "-md", "Glossy", "-brit", "5"]
rc:
  description: The tool's exit status.
  returned: when the tool was run and failed
  type: int
  sample: 11
stderr:
  description: The tool's standard error; its one line is also the task's message.
  returned: when the tool was run and failed
  type: str
  sample: "Error: -md Transparencies :prohibited item is selected !!"
'''

import hashlib
import json
import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types

TOOL_PREFIX = 'kvinkjetopt_'
WHOLE_NUMBER = re.compile(r'^[+-]?[0-9]+$')
# What the module needs of each entry of the --show --json document.
SHOW_FIELDS = ('option', 'key', 'type', 'current', 'in_file')

ARGUMENT_SPEC = dict(
    model=dict(type='str'),
    command=dict(type='path'),
    rcfile=dict(type='path'),
    settings=dict(type='dict', required=True),
)


def show(module, command, rcfile):
    """The tool's --show --json document, or fails the task with the tool's message."""
    args = [command]
    if rcfile is not None:
        args += ['-rcfile', rcfile]
    args += ['--show', '--json']
    rc, out, err = module.run_command(args, use_unsafe_shell=False)
    if rc != 0:
        msg = err.strip() or 'the tool failed with exit status %d' % rc
        # A tool from before --show takes the words as an option pair.
        if '--show' in err:
            msg += ' (does this version of the tool know --show --json?)'
        module.fail_json(msg=msg, rc=rc, stderr=err, stdout=out, cmd=args)
    problem = None
    try:
        document = json.loads(out)
    except ValueError as e:
        problem = 'not JSON (%s)' % e
    else:
        options = document.get('options') if isinstance(document, dict) else None
        if not isinstance(options, list) or not all(
                isinstance(e, dict) and all(f in e for f in SHOW_FIELDS) for e in options):
            problem = 'no "options" list with the fields %s' % ', '.join(SHOW_FIELDS)
    if problem is not None:
        module.fail_json(msg='cannot read the output of %s: %s' % (' '.join(args), problem),
                         stdout=out, cmd=args)
    return document


def file_digest(path):
    """SHA-256 of the file's bytes, or None when it cannot be read."""
    try:
        with open(path, 'rb') as f:
            return hashlib.sha256(f.read()).hexdigest()
    except (IOError, OSError):
        return None


def as_text(value):
    """A value of the --show document as the rc file spells it; numbers in decimal."""
    return None if value is None else str(value)


def wanted_text(module, name, entry, value):
    """The wanted value as the argument to pass, or fails the task."""
    if isinstance(value, bool):
        module.fail_json(msg="settings: %s is a boolean; YAML reads unquoted ON/OFF/yes/no as "
                             "true/false, so quote the token, e.g. '%s: \"%s\"'"
                             % (name, name, 'ON' if value else 'OFF'))
    if entry['type'] == 'number':
        if isinstance(value, integer_types):
            return str(value)
        if isinstance(value, string_types) and WHOLE_NUMBER.match(value):
            return str(int(value))
        module.fail_json(msg='settings: %s wants a whole number, not %r' % (name, value))
    if isinstance(value, integer_types):
        return str(value)
    if isinstance(value, string_types):
        return value
    module.fail_json(msg='settings: %s wants an item token, not %r' % (name, value))


def wanted_pairs(module, options, settings):
    """Index in the table -> wanted text, or fails the task on unknown or clashing names."""
    by_name = {}
    for index, entry in enumerate(options):
        by_name[entry['option']] = index
        by_name[entry['key']] = index
    unknown = sorted(name for name in settings if name not in by_name)
    if unknown:
        known = ', '.join('%s (%s)' % (e['option'], e['key']) for e in options)
        module.fail_json(msg='settings: unknown option or key: %s. Known: %s'
                             % (', '.join(unknown), known))
    wanted = {}
    named = {}
    for name in sorted(settings):
        index = by_name[name]
        text = wanted_text(module, name, options[index], settings[name])
        if index in wanted and wanted[index] != text:
            module.fail_json(msg='settings: %s and %s name the same setting with different '
                                 'values (%s, %s)' % (named[index], name, wanted[index], text))
        wanted[index] = text
        named[index] = name
    return wanted


def refusal(entry, text):
    """Why the tool would refuse the value, as far as --show tells, or None."""
    if entry['type'] == 'number':
        low, high = entry.get('min'), entry.get('max')
        if low is not None and high is not None and not low <= int(text) <= high:
            return '%s %s is outside %d..%d' % (entry['option'], text, low, high)
        return None
    choices = entry.get('choices')
    if choices is not None and text not in choices:
        return '%s %s is not offered by this model (choices: %s)' % (
            entry['option'], text, ', '.join(choices) or 'none')
    return None


def current_settings(options):
    return dict((e['key'], e['current']) for e in options)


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
        if not model or '/' in model:
            module.fail_json(msg='model: %r is not a model name' % model)
        command = module.get_bin_path(TOOL_PREFIX + model, required=True)
    else:
        command = module.params['command']
    # The tool would open a relative path from wherever the module happens to run.
    if rcfile is not None and not os.path.isabs(rcfile):
        module.fail_json(msg='rcfile: %s is not an absolute path' % rcfile)

    before = show(module, command, rcfile)
    options = before['options']
    wanted = wanted_pairs(module, options, module.params['settings'])

    # A value the tool holds but the model refuses is passed on too, so that
    # the tool's refusal reaches the task rather than a silent "ok".
    to_send = []
    for index in sorted(wanted):
        entry = options[index]
        text = wanted[index]
        in_place = (as_text(entry['in_file']) == text and as_text(entry['current']) == text
                    and entry.get('allowed', True))
        if not in_place:
            to_send.append(index)

    result = dict(changed=False, rc_file=before.get('rc_file'))
    if not to_send:
        result['settings'] = current_settings(options)
        module.exit_json(**result)

    diff_before = dict((options[i]['key'], as_text(options[i]['in_file'])) for i in to_send)

    if module.check_mode:
        for index in to_send:
            reason = refusal(options[index], wanted[index])
            if reason is not None:
                module.fail_json(msg='the tool would refuse this: %s' % reason,
                                 rc_file=before.get('rc_file'))
        result['changed'] = True
        result['settings'] = current_settings(options)
        if module._diff:
            result['diff'] = dict(
                before=diff_before,
                after=dict((options[i]['key'], wanted[i]) for i in to_send),
                before_header=before.get('rc_file'), after_header=before.get('rc_file'))
        module.exit_json(**result)

    rc_path = before.get('rc_file')
    digest_before = file_digest(rc_path) if rc_path else None

    args = [command]
    if rcfile is not None:
        args += ['-rcfile', rcfile]
    for index in to_send:
        args += [options[index]['option'], wanted[index]]
    rc, out, err = module.run_command(args, use_unsafe_shell=False)
    if rc != 0:
        module.fail_json(msg=err.strip() or 'the tool failed with exit status %d' % rc,
                         rc=rc, stderr=err, stdout=out, cmd=args,
                         settings=current_settings(options), rc_file=rc_path)

    after = show(module, command, rcfile)
    after_options = after['options']
    digest_after = file_digest(rc_path) if rc_path else None
    if digest_before is not None and digest_after is not None:
        result['changed'] = digest_before != digest_after
    else:
        result['changed'] = ([(e['in_file'], e['current']) for e in options]
                             != [(e['in_file'], e['current']) for e in after_options])

    for index in to_send:
        entry = after_options[index]
        if as_text(entry['in_file']) != wanted[index]:
            module.warn('%s reads %s after the tool accepted %s; did another run change it?'
                        % (entry['key'], as_text(entry['in_file']), wanted[index]))

    result['cmd'] = args
    result['settings'] = current_settings(after_options)
    if module._diff and result['changed']:
        result['diff'] = dict(
            before=diff_before,
            after=dict((after_options[i]['key'], as_text(after_options[i]['in_file']))
                       for i in to_send),
            before_header=rc_path, after_header=rc_path)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
