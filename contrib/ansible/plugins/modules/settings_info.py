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
    whether the model allows it, and what the model offers.
  - Reads only; the tool takes no lock and writes nothing for C(--show).
options:
  models:
    description:
      - The models whose own rc file to read; the module runs C(kvinkjetopt_<model>), looked
        up on C(PATH) and in C(/sbin), C(/usr/sbin) and C(/usr/local/sbin).
      - When left out, every C(kvinkjetopt_<model>) command found there. An empty list reads
        none, for a play that names only I(rcfiles).
    type: list
    elements: str
  rcfiles:
    description:
      - Further rc files to read, each with the model it belongs to.
    type: list
    elements: dict
    default: []
    suboptions:
      model:
        description: The model, whose command is looked up as for I(models).
        type: str
        required: true
      path:
        description: The rc file, as an absolute path.
        type: path
        required: true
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
  - A model whose files the tool cannot read fails the task with the tool's message.
seealso:
  - module: kvinkjetopt.printer.settings
author:
  - kvinkjetopt maintainers (!UNKNOWN)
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

- name: One model and the rc file of another queue
  kvinkjetopt.printer.settings_info:
    models: [kx100]
    rcfiles:
      - model: kx100
        path: /srv/queues/lp0/kvkx100rc
'''

RETURN = r'''
models:
  description:
    - Model to the tool's C(--show --json) document of the model's own rc file.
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
rcfiles:
  description: The documents of the files of I(rcfiles), in the same order.
  returned: success
  type: list
  elements: dict
  sample: []
cmd:
  description: The argument list of the run of the tool that failed, or whose output could not be read.
  returned: when a run of the tool failed
  type: list
  elements: str
  sample: ["/usr/bin/kvinkjetopt_kx100", "--show", "--json"]
rc:
  description: The exit status of the run of the tool that failed.
  returned: when a run of the tool failed
  type: int
  sample: 1
stderr:
  description: The standard error of the run of the tool that failed; its one line is the task's message.
  returned: when a run of the tool failed
  type: str
  sample: "Error: /opt/kestova/Printers/kx100/inf/kvkx100rc :cannot open file !!\n"
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kvinkjetopt.printer.plugins.module_utils.tool import (
    command_for_model, installed_models, show)

ARGUMENT_SPEC = dict(
    models=dict(type='list', elements='str'),
    rcfiles=dict(type='list', elements='dict', default=[], options=dict(
        model=dict(type='str', required=True),
        path=dict(type='path', required=True),
    )),
)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    names = module.params['models']
    if names is None:
        commands = installed_models(module)
    else:
        commands = dict((model, command_for_model(module, model, 'models')) for model in names)
    for entry in module.params['rcfiles']:
        # The tool would open a relative path from wherever the module happens to run.
        if not os.path.isabs(entry['path']):
            module.fail_json(msg='rcfiles: %s is not an absolute path' % entry['path'])

    models = dict((model, show(module, command)) for model, command in sorted(commands.items()))
    rcfiles = [show(module, command_for_model(module, entry['model'], 'rcfiles'), entry['path'])
               for entry in module.params['rcfiles']]
    module.exit_json(changed=False, models=models, rcfiles=rcfiles)


if __name__ == '__main__':
    main()
