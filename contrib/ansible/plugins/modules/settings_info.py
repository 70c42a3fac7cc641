#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The kvinkjetopt authors
# SPDX-License-Identifier: MIT (see LICENSE in the collection)

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings_info
short_description: Read the print settings of inkjet printer queues
version_added: "1.0.0"
description:
  - Returns what C(kvinkjetopt_<model> --show --json) prints for each model, and for each rc
    file given, so that the settings of a fleet of print servers can be audited in one play.
  - Each document names the model, the printer, the function list and the rc file read, and
    for every setting its option, rc key, type, value as the tool reads it, text in the file,
    whether the model allows it, and what the model offers. The module adds C(current), each
    key's value, for C(when) and M(ansible.builtin.assert) without C(items2dict).
  - A model that cannot be read (its files missing, its command gone) does not stop the
    others. It is returned in I(failed_models) with the tool's message and status, the task
    warns of it, and the task fails only when no model could be read, or with I(fail_on_error).
  - Reads only; the tool takes no lock and writes nothing for C(--show).
options:
  models:
    description:
      - The models whose own rc file to read; the module runs C(kvinkjetopt_<model>), looked
        up on C(PATH) and in C(/sbin), C(/usr/sbin) and C(/usr/local/sbin).
      - When left out (and without I(command)), every model that the checker lists with
        C(kvinkjetopt-check --models --json) - each C(kvinkjetopt_<model>) beside the checker
        that is the installed tool. An empty list reads none, for a play that names only
        I(rcfiles).
    type: list
    elements: str
  command:
    description:
      - Instead of I(models), the path of one model's command, for example
        C(/opt/site/bin/kvinkjetopt_kx100), to read that model's own rc file with it.
      - Its last path component must be C(kvinkjetopt_) followed by the model name, since the
        tool takes the model from the name it is started under. Another name, a path that does
        not exist and a file that cannot be run fail the task before anything runs.
    type: path
    version_added: "1.1.0"
  checker:
    description:
      - The path of C(kvinkjetopt-check), which lists the installed models when neither
        I(models) nor I(command) is given. By default it is looked up on C(PATH) and in
        C(/sbin), C(/usr/sbin) and C(/usr/local/sbin); the package installs it beside the
        models' commands.
    type: path
    version_added: "1.1.0"
  rcfiles:
    description:
      - Further rc files to read, each with the model it belongs to or the command to read it
        with.
      - One that cannot be read fails the task, since it was asked for by its path.
    type: list
    elements: dict
    default: []
    suboptions:
      model:
        description:
          - The model, whose command is looked up as for I(models).
          - Exactly one of I(model) and I(command) is required.
        type: str
      command:
        description:
          - The model's command, named and checked as I(command) above.
          - Exactly one of I(model) and I(command) is required.
        type: path
        version_added: "1.1.0"
      path:
        description: The rc file, as an absolute path.
        type: path
        required: true
  fail_on_error:
    description:
      - Fail the task when any model cannot be read. By default the task fails only when no
        model could be read, and otherwise returns those that could not in I(failed_models).
    type: bool
    default: false
    version_added: "1.1.0"
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: The module changes nothing, so it runs the same in check mode.
  diff_mode:
    support: none
  platform:
    platforms: posix
notes:
  - A host where a model's command was installed before the model's files reports that model
    in I(failed_models) and reads the others.
seealso:
  - module: kvinkjetopt.printer.settings
author:
  - kvinkjetopt maintainers <kvinkjetopt@example.org>
'''

EXAMPLES = r'''
- name: The settings of every model installed
  kvinkjetopt.printer.settings_info:
  register: printers

- name: Models whose rc file holds a value the model does not allow
  ansible.builtin.debug:
    msg: "{{ item.key }}: {{ item.value.options | rejectattr('allowed') | map(attribute='key') | list }}"
  loop: "{{ printers.models | dict2items }}"
  when: item.value.options | rejectattr('allowed') | list | length > 0

- name: Models installed whose files could not be read
  ansible.builtin.debug:
    msg: "{{ item.key }}: {{ item.value.msg }}"
  loop: "{{ printers.failed_models | dict2items }}"

- name: One model and the rc file of another queue
  kvinkjetopt.printer.settings_info:
    models: [kx100]
    rcfiles:
      - model: kx100
        path: /srv/queues/lp0/kvkx100rc
  register: lp0

- name: The lp0 queue prints on glossy paper
  ansible.builtin.assert:
    that: lp0.rcfiles[0].current.Media == 'Glossy'

- name: A tool installed elsewhere
  kvinkjetopt.printer.settings_info:
    command: /opt/site/bin/kvinkjetopt_kx100
'''

RETURN = r'''
models:
  description:
    - Model to the tool's C(--show --json) document of the model's own rc file, with
      C(current) added, each key's value as the tool reads it.
    - Only the models that could be read.
  returned: success
  type: dict
  sample:
    kx100:
      model: kx100
      printer: kx100
      function_list: /opt/kestova/Printers/kx100/inf/kvkx100func
      rc_file: /opt/kestova/Printers/kx100/inf/kvkx100rc
      options:
        - {option: -md, key: Media, type: list, current: Plain, in_file: Plain, allowed: true,
           choices: [Plain, Inkjet, Glossy], notes: []}
        - {option: -brit, key: Brightness, type: number, current: 0, in_file: "0", allowed: true,
           min: -20, max: 20, notes: []}
      current: {Media: Plain, Brightness: 0}
failed_models:
  description:
    - Model to why it could not be read; C(msg), the tool's message, and C(rc), its exit
      status, when the tool ran; C(msg) alone when the module could not run it; and C(hint)
      where the module can tell what may help.
    - The task also warns once for each of them.
  returned: when the models were read, empty when each of them was
  type: dict
  version_added: "1.1.0"
  sample:
    kx200:
      msg: "Error: /opt/kestova/Printers/kx200/inf/kvkx200func :cannot open file !!"
      rc: 1
rcfiles:
  description: The documents of the files of I(rcfiles), in the same order, each with C(current).
  returned: success
  type: list
  elements: dict
  sample: []
cmd:
  description: The argument list of the run that failed the task, or whose output could not be read.
  returned: when a run for I(rcfiles) or of the checker failed the task
  type: list
  elements: str
  sample: ["/usr/bin/kvinkjetopt_kx100", "-rcfile", "/srv/queues/lp0/kvkx100rc", "--show", "--json"]
hint:
  description: What may help with the failure of that run, beside the tool's own message in I(msg).
  returned: when a run for I(rcfiles) failed the task and the module can tell why
  type: str
  version_added: "1.2.0"
  sample: "does this version of the tool know --show --json? The modules need a kvinkjetopt that knows --show --json, --print-rc and --dry-run"
rc:
  description: The exit status of that run, as the tool (or the checker) ended it.
  returned: when that run ended with a status other than 0
  type: int
  sample: 1
stderr:
  description: The standard error of that run; its one line is the task's message.
  returned: with I(rc)
  type: str
  sample: "Error: /srv/queues/lp0/kvkx100rc :cannot open file !!\n"
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kvinkjetopt.printer.plugins.module_utils.tool import (
    ToolFailure, check_command, command_for_model, current_settings, find_checker,
    find_command, installed_models, missing_command, model_of, show)

ARGUMENT_SPEC = dict(
    models=dict(type='list', elements='str'),
    command=dict(type='path'),
    checker=dict(type='path'),
    rcfiles=dict(type='list', elements='dict', default=[], options=dict(
        model=dict(type='str'),
        command=dict(type='path'),
        path=dict(type='path', required=True),
    ), mutually_exclusive=[('model', 'command')], required_one_of=[('model', 'command')]),
    fail_on_error=dict(type='bool', default=False),
)


def document_of(module, command, rcfile=None):
    """The --show --json document with current added, or ToolFailure."""
    document = show(module, command, rcfile)
    document['current'] = current_settings(document)
    return document


def model_commands(module):
    """(model -> command, model -> why it has none) for the models to read."""
    command = module.params['command']
    names = module.params['models']
    if command is not None:
        check_command(module, command)
        return {model_of(command): command}, {}
    if names is None:
        try:
            return installed_models(module, find_checker(module, module.params['checker'])), {}
        except ToolFailure as e:
            module.fail_json(**e.result())
    commands = {}
    missing = {}
    for model in names:
        if not model or '/' in model:
            module.fail_json(msg='models: %r is not a model name' % (model,))
        found = find_command(module, model)
        if found is None:
            missing[model] = dict(msg=missing_command(model))
        else:
            commands[model] = found
    return commands, missing


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC,
                           mutually_exclusive=[('models', 'command'), ('models', 'checker'),
                                               ('command', 'checker')],
                           supports_check_mode=True)
    rcfiles = []
    for entry in module.params['rcfiles']:
        # The tool would open a relative path from wherever the module happens to run.
        if not os.path.isabs(entry['path']):
            module.fail_json(msg='rcfiles: %s is not an absolute path' % entry['path'])
        if entry['command'] is not None:
            check_command(module, entry['command'], 'rcfiles')
            rcfiles.append((entry['command'], entry['path']))
        else:
            rcfiles.append((command_for_model(module, entry['model'], 'rcfiles'), entry['path']))

    commands, failed_models = model_commands(module)
    models = {}
    for model, command in sorted(commands.items()):
        try:
            models[model] = document_of(module, command)
        except ToolFailure as e:
            failed_models[model] = dict((k, v) for k, v in e.result().items()
                                        if k in ('msg', 'rc', 'hint'))
    # A task that does not fail still shows each model it could not read.
    for model in sorted(failed_models):
        module.warn('model %s could not be read: %s' % (model, failed_models[model]['msg']))
    result = dict(changed=False, models=models, failed_models=failed_models)
    try:
        result['rcfiles'] = [document_of(module, command, path) for command, path in rcfiles]
    except ToolFailure as e:
        result.update(e.result())
        module.fail_json(**result)

    if failed_models and (module.params['fail_on_error'] or not models):
        result['msg'] = '%s: %s' % (
            'no model could be read' if not models else 'not every model could be read',
            '; '.join('%s: %s' % (model, failed_models[model]['msg'])
                      for model in sorted(failed_models)))
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
