"""The checks of run.sh that read files rather than run plays.

  checks.py galaxy COLLECTION_DIR PROJECT_LICENSE
  checks.py sanity IGNORE_FILE VALIDATE_MODULES_JSON
  checks.py returned MODULE...                (prints {module: [RETURN keys]})
  checks.py covered DOCUMENTED_JSON KEYS_DIR
  checks.py conditions PLAYBOOK_OR_TASKS...

Run with the Python that Ansible runs on: they import ansible-lint's schema
and read ansible-doc's output.
"""

import json
import os
import re
import subprocess
import sys

import yaml


def galaxy(collection, project_license):
    """galaxy.yml passes ansible-lint's schema but for the repository URL,
    which the project does not have; the license is the project's."""
    import ansiblelint
    import jsonschema

    with open(os.path.join(os.path.dirname(ansiblelint.__file__), 'schemas', 'galaxy.json')) as f:
        schema = json.load(f)
    # The rule schema[galaxy] is skipped for this one requirement, and with it
    # every other finding of that schema, which this check keeps.
    schema['required'].remove('repository')
    with open(os.path.join(collection, 'galaxy.yml')) as f:
        meta = yaml.safe_load(f)
    jsonschema.validate(meta, schema)
    assert (meta['namespace'], meta['name']) == ('kvinkjetopt', 'printer'), meta
    assert meta.get('license') == ['MIT'], 'license: %r' % meta.get('license')
    with open(os.path.join(collection, 'LICENSE')) as ours, open(project_license) as theirs:
        assert ours.read() == theirs.read(), 'LICENSE is not the project\'s'
    with open(os.path.join(collection, 'CHANGELOG.md')) as f:
        headings = re.findall(r'^## (\S+)', f.read(), re.M)
    assert meta['version'] in headings, 'CHANGELOG.md has no "## %s"' % meta['version']
    with open(os.path.join(collection, 'meta', 'runtime.yml')) as f:
        assert yaml.safe_load(f)['requires_ansible']
    print('galaxy.yml, LICENSE, CHANGELOG.md and meta/runtime.yml are in order')


# Codes the ignore file excuses only for one finding each: ansible-test
# would excuse every finding of the code, and these codes cover many.
NARROWED = {
    'invalid-documentation': re.compile(r'^DOCUMENTATION\.author: Invalid author '),
}


def sanity(ignore_file, result_file):
    """validate-modules found exactly what the ignore file excuses, each with
    its reason, as ansible-test sanity would accept it; a narrowed code only
    for its one finding."""
    allowed = set()
    with open(ignore_file) as f:
        for number, line in enumerate(f, 1):
            entry, _, reason = line.partition('#')
            path, test_code = entry.split()
            test, _, code = test_code.partition(':')
            assert test == 'validate-modules' and code, '%s:%d: %s' % (ignore_file, number, line)
            assert reason.strip(), '%s:%d: no reason given' % (ignore_file, number)
            allowed.add((path, code))
    with open(result_file) as f:
        results = json.load(f)
    found = set()
    for path, result in results.items():
        for error in result['errors']:
            narrowed = NARROWED.get(error['code'])
            if narrowed is not None and not narrowed.match(error['msg']):
                print('%s: %s (not the finding excused): %s' % (path, error['code'], error['msg']))
                found.add((path, error['code'] + ' (not the finding excused)'))
                continue
            found.add((path, error['code']))
            if (path, error['code']) not in allowed:
                print('%s: %s: %s' % (path, error['code'], error['msg']))
        for trace in result.get('traces', []):
            print('%s: %s' % (path, trace))
    assert found <= allowed, 'validate-modules found errors the ignore file does not excuse'
    assert allowed <= found, 'the ignore file excuses errors no longer found: %s' % sorted(allowed - found)
    print('validate-modules: only %s' % ', '.join('%s %s' % e for e in sorted(found)))


def returned(modules):
    """Each module's documented RETURN keys, as ansible-doc renders them."""
    out = subprocess.run(['ansible-doc', '--json'] + modules,
                         check=True, capture_output=True, text=True).stdout
    docs = json.loads(out)
    json.dump(dict((name.split('.')[-1], sorted(docs[name]['return']))
                   for name in modules), sys.stdout)


def covered(documented_file, keys_dir):
    """Every documented key was returned in some case of the playbook."""
    with open(documented_file) as f:
        documented = json.load(f)
    seen = dict((module, set()) for module in documented)
    for name in os.listdir(keys_dir):
        with open(os.path.join(keys_dir, name)) as f:
            case = json.load(f)
        seen[case['module']].update(case['keys'])
    for module, keys in sorted(documented.items()):
        missing = sorted(set(keys) - seen[module])
        assert not missing, '%s: documented but never returned: %s' % (module, missing)
    print('every documented key was returned in some case')


def tasks_of(entries):
    """Every task of a playbook or task file, blocks' tasks included."""
    for entry in entries or []:
        for key in ('tasks', 'pre_tasks', 'post_tasks', 'handlers', 'block', 'rescue', 'always'):
            yield from tasks_of(entry.get(key))
        yield entry


def conditions(*files):
    """Every condition of an assert is text. An unquoted condition holding
    ': ' is a mapping to YAML, which assert takes as true without a word."""
    bad = []
    for name in files:
        with open(name) as f:
            for task in tasks_of(yaml.safe_load(f)):
                args = task.get('ansible.builtin.assert') or task.get('assert')
                if not isinstance(args, dict):
                    continue
                that = args.get('that')
                for condition in that if isinstance(that, list) else [that]:
                    if not isinstance(condition, str):
                        bad.append('%s: %s: %r' % (name, task.get('name'), condition))
    assert not bad, 'conditions that are not text (quote them):\n' + '\n'.join(bad)
    print('every assert condition in %d files is text' % len(files))


if __name__ == '__main__':
    command, args = sys.argv[1], sys.argv[2:]
    if command == 'returned':
        returned(args)
    else:
        {'galaxy': galaxy, 'sanity': sanity, 'covered': covered,
         'conditions': conditions}[command](*args)
